// A Hayes-compatible modem plugged straight into a COM port. There is no
// telephone network behind it: a call only ever connects in the self test
// (S16=1, the modem talking to itself through its analog loopback) or in the
// &T1 local analog loopback test, and then every data byte comes back.
//
// Everything happens on the port's machine clock. A byte the UART sends is
// seen when its last stop bit has arrived; every byte the modem sends takes
// one character time at the speed and format the computer last spoke in.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events.h"
#include "platform/plugs/modem_profile.h"
#include "platform/serial_line.h"

namespace pc {

class HayesModem : public Plug {
public:
    static constexpr int S_COUNT = 28;          // S0 to S27
    static constexpr size_t COMMAND_MAX = 40;      // command characters after "AT"
    static constexpr Nanos REPLY_DELAY = 10 * MS;  // command processor's think time

    enum class State {
        command,     // reading AT commands (with or without a carrier)
        connecting,  // dialling or answering, waiting for a carrier
        online,      // data mode
    };

    enum Result : int {
        OK = 0, CONNECT = 1, RING = 2, NO_CARRIER = 3, ERROR = 4, NO_DIALTONE = 6,
    };

    explicit HayesModem(ModemConfig cfg = {});
    ~HayesModem() override;

    // ---- Plug -----------------------------------------------------------
    void plug_into(PortSide* port) override;
    void line_tx(Nanos start, uint8_t byte, CharFormat fmt) override;
    void line_outputs(Nanos at, ModemOutputs out) override;

    // The power switch. Switching on is a power-on reset.
    void set_power(bool on);
    bool powered() const { return powered_; }

    // ---- inspection for tests and the front end -------------------------
    const ModemProfile& profile() const { return *cfg_.profile; }
    const ModemFaults& faults() const { return cfg_.faults; }
    State state() const { return state_; }
    bool carrier() const { return carrier_; }
    bool loopback_test() const { return analog_loopback_; }
    uint8_t s_register(int n) const;
    ModemInputs inputs() const;

private:
    enum class Parse { idle, got_a, in_line };

    // line side
    void receive(uint8_t byte, CharFormat fmt);
    void command_byte(uint8_t byte);
    void online_byte(uint8_t byte);
    void dtr_changed(bool dtr);
    void send(uint8_t byte, Nanos ready);
    void send_text(std::string_view text, Nanos ready);
    void update_inputs();
    Nanos now() const;
    // Runs `fn` at `when` unless the timer is restarted, stopped, or the
    // modem is gone by then.
    void timer_start(Nanos when, void (*fn)(HayesModem*));
    void timer_stop() { ++timer_gen_; }
    // Runs `fn(this)` at `when` on the port's clock, unless the modem leaves
    // the port (or goes away) first. `fn` is a small plain closure, kept in
    // the queue's slot with no allocation.
    template <class F>
    void later(Nanos when, F fn);
    // Takes every event still pending out of the port's queue.
    void pending_cancel();

    // command interpreter (modem_commands.cpp)
    void execute_line(const std::string& line);
    void result(int code, Nanos ready);
    void info(std::string_view text, Nanos ready);
    // The factory profile (&F), and the stored one (&W writes it, ATZ and
    // power-on read it; it lasts as long as the plug).
    void reset_settings();
    void profile_store();
    void profile_recall();
    void start_dial(std::string_view dial, Nanos ready);
    void start_answer(Nanos ready);
    bool self_test_on() const;
    void go_online(Nanos ready);
    void connect(Nanos at);
    void hang_up();
    int connect_code() const;
    std::string result_word(int code) const;
    Nanos guard_time() const { return Nanos(s_[12]) * 20 * MS; }

    ModemConfig cfg_;
    PortSide* port_ = nullptr;
    bool powered_ = true;
    ModemOutputs outputs_;
    ModemInputs last_inputs_;
    bool inputs_sent_ = false;
    CharFormat dte_fmt_;
    Nanos tx_free_ = 0;

    // settings
    std::array<uint8_t, S_COUNT> s_{};
    bool echo_ = true, quiet_ = false, verbose_ = true, full_duplex_ = true;
    int x_level_ = 4, speaker_ = 1;
    int s_current_ = 0;
    // &C: 0 carrier detect always on, 1 it follows the carrier.
    // &D: what DTR going off does: 0 nothing, 1 back to commands with the
    // call kept, 2 hang up, 3 hang up and reset to the stored profile.
    int dcd_mode_ = 1, dtr_mode_ = 2;
    struct Stored {
        std::array<uint8_t, S_COUNT> s{};
        bool echo, quiet, verbose, full_duplex;
        int x_level, speaker, dcd_mode, dtr_mode;
    };
    Stored stored_{};

    // command line
    Parse parse_ = Parse::idle;
    std::string line_;
    bool line_overflow_ = false;
    std::string last_line_;

    // connection
    State state_ = State::command;
    bool carrier_ = false;
    bool analog_loopback_ = false;
    uint32_t connect_bps_ = 0;

    // escape detection: arrival of the last byte in data mode and the run of
    // escape characters seen so far
    Nanos last_rx_ = 0;
    int plus_count_ = 0;
    uint64_t rx_count_ = 0;

    uint64_t timer_gen_ = 0;
    void (*timer_fn_)(HayesModem*) = nullptr;
    uint64_t escape_seen_ = 0;  // the byte count when the escape's guard timer started
    // The modem's events in the port's queue: their Ids by place (0 once
    // run), and the places free for reuse.
    std::vector<EventQueue::Id> pending_;
    std::vector<uint32_t> pending_free_;
};

}  // namespace pc
