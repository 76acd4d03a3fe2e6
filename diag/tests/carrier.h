// The carrier tests: in each pass the modem is put into originate and then
// answer mode, and the byte values 1 to 254 are sent one at a time and must
// come back unchanged. Sent and received bytes are shown in two panels, the
// counts on row 25. A Smartmodem is driven with AT commands (self test
// S16=1); with a bare UART the user switches the modem by hand.
#pragma once
#include <cstdint>

#include "diag/shell/port_login.h"
#include "diag/tests/preliminary.h"
#include "diag/tests/registers.h"

namespace diag {

enum class InfoResult { abort, go };

class CarrierTest {
public:
    CarrierTest(Windows& windows, SerialDriver& serial, PortLogin& login, PreliminaryChecks& setup,
                RegisterDisplay& registers)
        : windows_(windows), serial_(serial), login_(login), setup_(setup), registers_(registers) {}

    static constexpr int CARRIER_WAIT_ROUNDS = 15000;
    static constexpr unsigned SYNC_DELAY_MS = 5000;
    static constexpr int FIRST_ECHO_ROUNDS_ORIGINATE = 5000;
    static constexpr int FIRST_ECHO_ROUNDS_ANSWER = 1000;
    static constexpr int ECHO_ROUNDS = 1000;
    static constexpr unsigned NOTE_PAUSE_MS = 3000;
    static constexpr unsigned SUMMARY_PAUSE_MS = 4000;
    static constexpr unsigned LOOPBACK_PAUSE_MS = 1000;
    static constexpr int ERROR_LIMIT = 20;
    static constexpr int LOOP_FIELD_SIZE = 5;
    static constexpr uint16_t KEY_ESC = 0x011B;

    static const char* const MODE_ORIGINATE;
    static const char* const MODE_ANSWER;
    static const char* const MODE_NO_CARRIER;

    // The whole test; returns the errors of both halves of every pass.
    int carrier_test();
    // The loop count box: 1 to 254 passes.
    int loop_count_request();
    // The command that starts a half, by mode, modem and loop count.
    const char* originate_command() const;
    const char* answer_command() const;

    int16_t orig_errors = 0;
    int16_t answer_errors = 0;
    int16_t loop_count = 0;

private:
    // The user-switched modem's start: the question, the loop count, the
    // carrier check and the register panels; false when the test ends there.
    bool manual_start();
    // One pass, both halves; true when a carrier was still up after a reset.
    bool pass_run();
    // The modem put into a half's mode (by commands or by the user), up to
    // the wait for the carrier; true when a carrier was still up after the
    // reset.
    bool half_start(bool answer);
    // Back to command mode, the loopback and the self test (S16) off.
    void self_test_end();
    // Asks the user to switch the modem to a half's frequency and waits.
    void manual_switch(const char* request);
    // Row 25 cleared; after a test that ran, the error counts and the
    // warning about a carrier that stayed up.
    void summary_show(InfoResult info, bool rls_warning);
    InfoResult carrier_info_smartmodem();
    int carrier_info_manual();
    // Reads printable characters into `field` (LOOP_FIELD_SIZE + 1 bytes)
    // until Enter; returns their number.
    int read_line(char* field);
    int carrier_failure_check();
    void analog_loopback_start();
    void analog_loopback_stop();
    void originate_pass_setup();
    void answer_pass_setup();
    bool modem_reset_noting_carrier();
    void originate_run();
    void answer_run();
    void exchange_sequence(int16_t& counter);
    void test_status_show(const char* text);
    void test_status_counts(int16_t errors);
    void sent_panel_open();
    void received_panel_open();
    void to_sent_panel();
    void to_received_panel();
    // Both halves: carrier wait, sync delay, the first byte, the sequence.
    void half_run(int16_t& counter, bool answer);
    // Up to `rounds` 1 ms polls of the queue; a received-data interrupt
    // that is pending but was not served is served by hand once.
    int16_t echo_wait(int rounds);
    bool carrier_seen();
    // The reset that ends every run: status read, MCR back to DTR, RTS, OUT2.
    void carrier_end_reset();
    void panel_open(int top, int bottom, const char* title, pc::TextInfo& state);
    void panel_activate(const pc::TextInfo& state);
    void status_text(const char* text, bool centred);

    Windows& windows_;
    SerialDriver& serial_;
    PortLogin& login_;
    PreliminaryChecks& setup_;
    RegisterDisplay& registers_;

    int16_t pass_no = 0;
    const char* mode_text = MODE_ORIGINATE;
    int16_t sent_char = 0;
    int16_t received_char = -1;
    bool analog_loopback_on = false;
    pc::TextInfo sent_panel_state{};
    pc::TextInfo received_panel_state{};
    SaveRecord status_save_{};
};

}  // namespace diag
