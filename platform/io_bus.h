// The I/O port bus. Devices claim port ranges; an unclaimed port reads 0xFF and
// ignores writes, as on a PC with nothing at that address.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

class IoDevice {
public:
    virtual ~IoDevice() = default;
    virtual uint8_t io_read(uint16_t port) = 0;
    virtual void io_write(uint16_t port, uint8_t value) = 0;
    // Side-effect-free read for tests and diagnostics.
    virtual uint8_t io_peek(uint16_t port) const = 0;
};

class IoBus {
public:
    IoBus() {
        map_.fill(0);
        devices_.fill(nullptr);
    }
    void claim(uint16_t first, uint16_t last, IoDevice* dev) {
        uint8_t slot = slot_for(dev);
        for (uint32_t p = first; p <= last; ++p) map_[p] = slot;
    }
    void release(uint16_t first, uint16_t last) { claim(first, last, nullptr); }
    IoDevice* device_at(uint16_t port) const { return devices_[map_[port]]; }
    uint8_t read(uint16_t port) { auto* d = devices_[map_[port]]; return d ? d->io_read(port) : 0xFF; }
    void write(uint16_t port, uint8_t v) { if (auto* d = devices_[map_[port]]) d->io_write(port, v); }
    uint8_t peek(uint16_t port) const { auto* d = devices_[map_[port]]; return d ? d->io_peek(port) : 0xFF; }

private:
    // A PC has a handful of devices on its bus: the port map holds a small
    // index into them, so that it stays small for many machines in one process.
    uint8_t slot_for(IoDevice* dev) {
        if (!dev) return 0;
        for (size_t i = 1; i < devices_.size(); ++i)
            if (devices_[i] == dev) return uint8_t(i);
        // A device that claims its first range takes a new slot, or one that
        // no port leads to any more.
        for (size_t i = 1; i < devices_.size(); ++i)
            if (!devices_[i]) return take(i, dev);
        for (size_t i = 1; i < devices_.size(); ++i)
            if (!in_use(uint8_t(i))) return take(i, dev);
        return 0;  // more than 255 devices at once: none on a PC
    }
    uint8_t take(size_t i, IoDevice* dev) {
        devices_[i] = dev;
        return uint8_t(i);
    }
    bool in_use(uint8_t slot) const {
        for (uint8_t s : map_)
            if (s == slot) return true;
        return false;
    }
    std::array<uint8_t, 0x10000> map_;
    std::array<IoDevice*, 256> devices_;
};

}  // namespace pc
