/*
 * Runs passes that send byte values through the modem and count those that do not come back the
 * same. carrier_test holds the set-up dialogue, which fixes loop_count, and then calls pass_run
 * for an originate half followed by an answer half. Each half empties the received text, puts the
 * modem into its mode and goes through half_run, which hands over to exchange_sequence once the
 * first echo has arrived. Switches between the two panels must alternate, with the sent panel
 * active whenever half_run starts or returns. The error counters run on over all passes.
 */
#include "diag/tests/carrier.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace diag {

// The three mode texts are 21 characters long, padded with blanks where needed, so the fields
// after the mode keep their column when the mode changes.
const char* const CarrierTest::MODE_ORIGINATE = "CARRIER ON  ORIGINATE";
const char* const CarrierTest::MODE_ANSWER = "CARRIER ON  ANSWER   ";
const char* const CarrierTest::MODE_NO_CARRIER = "CARRIER NOT DETECTED ";

namespace {

const char* const SMARTMODEM_INFO =
    "  This routine will send characters to the modem on the\r\n Originate and Answer "
    "frequencies to check the Modem\r\n Analog Channels for proper operation.\r\n\r\n Before "
    "beginning this test, make sure that the phone\r\n line is disconnected from the modem, or "
    "incorrect\r\n results might be detected\r\n\r\n When you are ready, press any key to start "
    "test\r\n    Or PRESS ESC to ABORT from this test Now ";
const char* const MANUAL_INFO =
    "  This routine will send characters to the modem on the\r\n Originate and Answer "
    "frequencies to check the Modem\r\n Analog Channels for proper operation.\r\n\r\n You are "
    "not using a Smartmodem, so your modem must be\r\n capable of generating a carrier by "
    "itself. Otherwise\r\n this test will not give correct results.\r\n\r\n Can Your modem "
    "generate a Carrier [Y/N] : ";
const char* const LOOP_COUNT_PROMPT =
    "      Set the Loop Counter for testing mode   \r\n    "
    "------------------------------------------\r\n  Enter a number 1-254 [ > 254 = 1 by "
    "default]\r\n\r\n  Test Value ? [1-254] :";
const char* const FAILURE_REPORT[] = {
    "  RLS (Recieved Line Signal Detect)", "\r\n  indicates that a carrier has ",
    "\r\n  not been received by the UART",    "\r\n  Check modem or connector wiring",
    "\r\n     PRESS ANY KEY TO CONTINUE",
};
const char* const RLS_WARNING[] = {
    " The Received Line Signal of your Modem",
    "\r\n Stayed Active throughout the testing.",
    "\r\n Some Modems have a jumper or switch",
    "\r\n that should be set to Carrier is ",
    "\r\n active only when a signal is detected.",
    "\r\n",
    "\r\n Check your manual to change this ",
    "\r\n setting so the Vandrel and Comm",
    "\r\n programs will work properly.",
    "\r\n",
    "\r\n       PRESS ANY KEY TO CONTINUE",
};

const char* const MSG_SETUP_ORIGINATE =
    "  Setting up the modem for the Originate Mode Carrier Test...please wait ";
const char* const MSG_SETUP_ANSWER =
    "  Setting up the modem for the Answer Mode Carrier Test......please wait ";
const char* const MSG_CARRIER_NOTE =
    "NOTE.Carrier (RLS Line) active, it should not be..test may not be valid";
const char* const MSG_MODEM_RESET = "Modem Reset.....Sending Command Strings to Microprocessor";
const char* const MSG_SET_ORIGINATE =
    "SET YOUR MODEM TO ORIGINATE CARRIER FREQUENCY...PRESS TO CONTINUE";
const char* const MSG_SET_ANSWER = "SET YOUR MODEM TO ANSWER CARRIER FREQUENCY...PRESS TO CONTINUE";
const char* const MSG_SETTING_UP = "Setting Up for test...Please Wait                                ";
const char* const MSG_WAITING =
    "Modem Setup....waiting for Carrier Detect or RLS Signal to go Active";
const char* const MSG_CLEARING = "Clearing all test Parameters from Modem";
const char* const MSG_ESCAPE = "ESCAPE KEY PRESSED....ABORTING REMAINING TEST LOOPS";
const char* const MSG_CARRIER_FAILURE =
    "WARNING...CARRIER FAILURE...Status Registers Displayed above";
const char* const MSG_FORCED_HIGH = "Check your modem to make sure that Carrier isnt forced high";
const char* const MSG_LOOPBACK = " &T1 Loopback signal Sent...waiting 5 seconds to start of test";

// The messages that differ between the halves, so that half_run can serve both with one flow.
// no_carrier is not shown on a 2400 modem, which goes into loopback instead; not_responding is for
// a first byte without an echo.
struct HalfTexts {
    const char* no_carrier;
    const char* carrier;
    const char* not_responding;
};
const HalfTexts ORIGINATE_TEXTS = {
    "Carrier Not Detected..5 Sec Sync Delay till start of Originate test ",
    "Carrier Detected......5 Sec Sync Delay till start of Originate test ",
    "Modem not responding to the Analog originate test",
};
const HalfTexts ANSWER_TEXTS = {
    "Carrier Not Detected..5 Sec Sync Delay till start of Answer test    ",
    "Carrier Detected......5 Sec Sync Delay till start of Answer test    ",
    "Modem not responding for Analog answer test",
};

constexpr uint8_t MSR_RLSD = 0x80;
// Bits 0, 1 and 3. On a PC, OUT2 gates the UART's interrupt line, so without it interrupt-driven
// reception would stop.
constexpr uint8_t MCR_DTR_RTS_OUT2 = 0x0B;
constexpr uint8_t IIR_DATA_PENDING = 0x04;

// Control characters that would move the panel's cursor or ring the bell
// are sent and compared but not shown.
bool shown_in_panel(int16_t value) { return value != 13 && value != 7 && value != 10; }

}  // namespace

// ---- commands -------------------------------------------------------------

const char* CarrierTest::originate_command() const {
    // loop_count must be set before the call: a single pass uses M1, several use M0, so the
    // speaker stays off during repeated runs. The & commands are added only where fast_commands
    // allows them. With loop_count 3 on an ordinary modem the result is the M0 string ending in
    // "C1 D".
    bool fast = setup_.fast_commands();
    if (loop_count <= 1)
        return fast ? "AT E1 M1 Q0 X0 V1 &B1 &M0 S16=1D" : "AT E1 M1 Q0 X0 V1 S16=1 C1 D";
    return fast ? "AT E1 M0 Q0 X0 V1 &B1 &M0 S16=1D" : "AT E1 M0 Q0 X0 V1 S16=1 C1 D";
}

// Makes the same choices as originate_command; the final A instead of D puts the modem on the
// answer side.
const char* CarrierTest::answer_command() const {
    bool fast = setup_.fast_commands();
    if (loop_count <= 1)
        return fast ? "AT E1 M1 Q0 X0 V1 &B1 &M0 S16=1A" : "AT E1 M1 Q0 X0 V1 S16=1 A";
    return fast ? "AT E1 M0 Q0 X0 V1 &B1 &M0 S16=1A" : "AT E1 M0 Q0 X0 V1 S16=1 A";
}

// ---- the whole test -----------------------------------------------------------

void CarrierTest::carrier_end_reset() {
    serial_.rx_service_once();
    // Reading LSR and MSR clears the error and change bits the UART has latched during the test.
    serial_.uart_read_lsr();
    serial_.uart_read_msr();
    serial_.uart_write_mcr(MCR_DTR_RTS_OUT2);
}

// A hardware reset before a half of a pass. A carrier still present after it
// is noted on the status row for a moment; true tells the caller to warn about
// it after the summary.
bool CarrierTest::modem_reset_noting_carrier() {
    serial_.modem_hard_reset();
    // A line signal that is still up here also satisfies carrier_seen at once in the coming half,
    // whatever the modem does, which is why the test may not be valid.
    bool carrier = serial_.uart_read_msr() & MSR_RLSD;
    if (carrier) {
        test_status_show(MSG_CARRIER_NOTE);
        serial_.pause(NOTE_PAUSE_MS);
    }
    test_status_show(MSG_MODEM_RESET);
    return carrier;
}

// Returns -1 when manual_start ends the test, otherwise the sum of both counters. ESC at the
// Smartmodem box therefore gives 0, as no pass runs.
int CarrierTest::carrier_test() {
    orig_errors = 0;
    answer_errors = 0;
    mode_text = MODE_ORIGINATE;
    serial_.uart_read_lsr();
    serial_.uart_read_msr();
    serial_.uart_write_mcr(MCR_DTR_RTS_OUT2);
    // Stays 0 when the Smartmodem box is left with ESC, so the pass loop ends before its first
    // round.
    loop_count = 0;
    bool rls_warning = false;
    InfoResult info = InfoResult::abort;

    windows_.cursor_hide();
    windows_.kbd_flush();
    // Saved before a box is drawn, because the set-up boxes are taken away with screen_restore and
    // make no copy of their own here.
    windows_.screen_save();
    pc::Conio& c = windows_.con();
    c.window_define(1, 4, 80, 24);
    c.cursor_goto(1, 1);

    if (setup_.uart_only_mode) {
        if (!manual_start()) {
            carrier_end_reset();
            return -1;
        }
    } else {
        info = carrier_info_smartmodem();
        if (info == InfoResult::go) loop_count = int16_t(loop_count_request());
    }

    for (pass_no = 1; pass_no <= loop_count; ++pass_no) {
        if (pass_run()) rls_warning = true;
        // Only the first waiting key is looked at, and it stays in the buffer.
        uint16_t key = 0;
        // KEY_ESC is a whole BIOS key code, scan code 01 and character 1B. On the last pass the
        // key has no effect, since nothing is left to skip. Earlier, pass_no is moved to the end:
        // with ESC in pass 2 of 5 it becomes 5, the loop's increment makes it 6, and the loop
        // stops.
        if (windows_.bios_key_waiting(&key) && pass_no < loop_count && key == KEY_ESC) {
            test_status_show(MSG_ESCAPE);
            pass_no = loop_count;
            serial_.pause(NOTE_PAUSE_MS);
        }
    }

    summary_show(info, rls_warning);
    windows_.cursor_show();
    carrier_end_reset();
    return orig_errors + answer_errors;
}

bool CarrierTest::manual_start() {
    if (carrier_info_manual() != 'Y') {
        test_status_show(" ");
        return false;
    }
    loop_count = int16_t(loop_count_request());
    // Without a carrier from the user's modem the run ends before the first pass; carrier_test
    // then resets the UART and returns -1.
    if (carrier_failure_check() == -1) return false;
    registers_.show_register_panels();
    windows_.key_wait();
    windows_.screen_restore();
    test_status_show(" ");
    return true;
}

bool CarrierTest::pass_run() {
    bool carrier_noted = false;
    // The order setup, start, run matters in both halves: the setup empties the received text
    // before half_start sends its command, so a CONNECT found by half_run belongs to this half and
    // not to the one before.
    originate_pass_setup();
    if (half_start(false)) carrier_noted = true;
    originate_run();

    windows_.con().put_string("\r\n\r\n");
    answer_pass_setup();
    if (half_start(true)) carrier_noted = true;
    answer_run();

    serial_.rxq_echo();
    if (!setup_.uart_only_mode) {
        // half_start ends a running self test only for the answer half, so the one started by the
        // answer command has to be ended here, before the next pass.
        self_test_end();
        test_status_show(MSG_CLEARING);
        serial_.modem_hard_reset();
    }
    return carrier_noted;
}

bool CarrierTest::half_start(bool answer) {
    bool carrier_noted = false;
    if (!setup_.uart_only_mode) {
        test_status_show(answer ? MSG_SETUP_ANSWER : MSG_SETUP_ORIGINATE);
        // The self test of the originate half is still on at this point and is ended before the
        // reset and the answer command.
        if (answer) self_test_end();
        carrier_noted = modem_reset_noting_carrier();
        serial_.modem_send_command(answer ? answer_command() : originate_command());
    } else {
        manual_switch(answer ? MSG_SET_ANSWER : MSG_SET_ORIGINATE);
    }
    test_status_show(MSG_WAITING);
    return carrier_noted;
}

void CarrierTest::self_test_end() {
    // The escape comes first because an on-line modem would pass the AT text on as data. The
    // loopback is lifted only if half_run had to start it.
    serial_.modem_escape();
    if (analog_loopback_on) analog_loopback_stop();
    serial_.modem_send_command("AT S16=0");
}

void CarrierTest::manual_switch(const char* request) {
    windows_.kbd_flush();
    test_status_show(request);
    windows_.key_wait();
    test_status_show(MSG_SETTING_UP);
}

void CarrierTest::summary_show(InfoResult info, bool rls_warning) {
    pc::Conio& c = windows_.con();
    windows_.full_window();
    windows_.status_row_clear();
    if (info != InfoResult::go) return;

    if (orig_errors == 0 && answer_errors == 0)
        c.put_string("Modem Carrier Test passed without any errors in Originate and Answer modes");
    else
        c.put_format(" You had a total of %d Orignate Errors  and  %d  Answer Errors", orig_errors,
                     answer_errors);
    serial_.pause(SUMMARY_PAUSE_MS);
    // Gathered over all passes: a carrier noted after a single reset is enough to bring up the
    // warning.
    if (rls_warning) {
        windows_.frame_window(20, 5, 61, 17, WHITE, RED, 0, " RLS Warning", WHITE, BLACK, 0);
        for (const char* line : RLS_WARNING) c.put_string(line);
        test_status_show(MSG_FORCED_HIGH);
        windows_.key_wait();
    }
}

// ---- set-up boxes -------------------------------------------------------------

InfoResult CarrierTest::carrier_info_smartmodem() {
    windows_.frame_window(12, 5, 69, 16, WHITE, BLUE, 1, " Carrier Test Info ", WHITE, BLACK, 1);
    windows_.con().put_string(SMARTMODEM_INFO);
    int key = windows_.key_wait();
    windows_.screen_restore();
    return key == 27 ? InfoResult::abort : InfoResult::go;
}

int CarrierTest::carrier_info_manual() {
    pc::Conio& c = windows_.con();
    windows_.frame_window(12, 5, 69, 15, WHITE, BLUE, 1, " Carrier Test Info ", WHITE, BLACK, 1);
    c.put_string(MANUAL_INFO);
    int key = windows_.key_wait();
    if (key != 0) c.put_char(char(key));
    windows_.screen_restore();
    // Folds lower case so that the caller can compare with 'Y' alone: 'y' is 121, and 121 - 97 +
    // 65 = 89, which is 'Y'. Other keys, 0 included, come back unchanged.
    return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key;
}

int CarrierTest::loop_count_request() {
    pc::Conio& c = windows_.con();
    windows_.frame_window(12, 5, 69, 13, WHITE, BLUE, 1, " Loop Count Request ", WHITE, BLACK, 0);
    c.put_string(LOOP_COUNT_PROMPT);
    c.text_colour(WHITE);
    c.text_background(BLUE);
    windows_.cursor_show();
    char field[LOOP_FIELD_SIZE + 1];
    read_line(field);
    // Entries outside the range go to the nearest limit: an empty field or "-5" gives 1 and "300"
    // gives 254. "12ab" gives 12, as strtol stops at the first character that is not a digit.
    long n = std::strtol(field, nullptr, 10);  // no digits read as 0
    if (n <= 0) n = 1;
    if (n > 254) n = 254;
    windows_.cursor_hide();
    windows_.screen_restore();
    return int(n);
}

int CarrierTest::read_line(char* field) {
    pc::Conio& c = windows_.con();
    int count = 0;
    for (;;) {
        int key = windows_.key_wait();
        if (key == 13) break;
        if (key == 8) {
            // Rubs out one character: step back, overwrite it with a blank, and step back again
            // because the blank moved the cursor on. With count at 0 nothing happens, so the
            // prompt cannot be erased.
            if (count > 0) {
                --count;
                c.cursor_goto(c.cursor_x() - 1, c.cursor_y());
                c.put_char(' ');
                c.cursor_goto(c.cursor_x() - 1, c.cursor_y());
            }
        } else if (key >= 32 && key <= 126 && count < LOOP_FIELD_SIZE) {
            // The field holds five characters; further ones are neither
            // stored nor echoed.
            field[count++] = char(key);
            c.put_char(char(key));
        }
    }
    field[count] = '\0';
    return count;
}

// The opposite condition to modem_reset_noting_carrier: here the carrier has to be present,
// because the user's modem must generate it by itself. Returns 0 if it is up, and -1 after the
// failure report.
int CarrierTest::carrier_failure_check() {
    serial_.uart_read_lsr();
    if (serial_.uart_read_msr() & MSR_RLSD) return 0;
    // This call just rings the bell; the next one puts the warning text on the row.
    test_status_show("\a");
    test_status_show(MSG_CARRIER_FAILURE);
    registers_.show_register_panels();
    windows_.frame_window(40, 10, 78, 16, WHITE, RED, 1, " Failure Report ", WHITE, RED, 0);
    for (const char* line : FAILURE_REPORT) windows_.con().put_string(line);
    windows_.key_wait();
    test_status_show(" ");
    return -1;
}

void CarrierTest::analog_loopback_start() {
    // &T0 ends a test that may still be active before &T1 starts the analog loopback. The flushes
    // after the pauses throw away the modem's replies, which would otherwise be read as echoed
    // bytes.
    serial_.modem_send_command("AT &T0");
    test_status_show(MSG_LOOPBACK);
    serial_.pause(LOOPBACK_PAUSE_MS);
    serial_.rxq_flush();
    serial_.modem_send_command("AT &T1");
    analog_loopback_on = true;
    serial_.pause(LOOPBACK_PAUSE_MS);
    serial_.rxq_flush();
}

void CarrierTest::analog_loopback_stop() {
    serial_.modem_send_command("AT &T0");
    analog_loopback_on = false;
}

// ---- the halves -----------------------------------------------------------------

void CarrierTest::originate_pass_setup() {
    mode_text = MODE_ORIGINATE;
    serial_.rxq_reset(SerialDriver::RX_SIZE);
    sent_panel_open();
    received_panel_open();
    // to_sent_panel stores the active window as the received panel's state, so the received panel
    // has to be the one opened last.
    to_sent_panel();
    serial_.rx_service_once();
    received_char = -1;
}

void CarrierTest::answer_pass_setup() {
    // Expects the sent panel to be active, as half_run leaves it. The blank lines set the halves
    // apart in the received panel; pass_run has already done the same in the sent panel.
    to_received_panel();
    windows_.con().put_string("\r\n\r\n");
    to_sent_panel();
    serial_.rxq_reset(SerialDriver::RX_SIZE);
    mode_text = MODE_ANSWER;
    test_status_counts(answer_errors);
    serial_.rx_service_once();
    received_char = -1;
}

void CarrierTest::originate_run() { half_run(orig_errors, false); }
void CarrierTest::answer_run() { half_run(answer_errors, true); }

// Either sign is enough: the modem's CONNECT message in the text received since this half's
// rxq_reset, or the line signal itself.
bool CarrierTest::carrier_seen() {
    // The interrupt may be appending to rx_buffer while we look; we simply
    // see what is stored so far.
    return serial_.rx_text_contains("CONNECT") || (serial_.uart_read_msr() & MSR_RLSD);
}

void CarrierTest::half_run(int16_t& counter, bool answer) {
    pc::Conio& c = windows_.con();
    const HalfTexts& texts = answer ? ANSWER_TEXTS : ORIGINATE_TEXTS;
    analog_loopback_on = false;

    bool detected = false;
    // Up to 15000 rounds of about 1 ms, so at least some 15 seconds before the carrier is given
    // up.
    for (int i = 0; i < CARRIER_WAIT_ROUNDS && !detected; ++i) {
        serial_.pause(1);
        detected = carrier_seen();
    }
    // A missing carrier is not counted as an error by itself. The bytes are sent all the same, on
    // a 2400 modem through its own analog loopback, and wrong or missing echoes do the counting.
    // mode_text keeps this value until the next half's setup.
    if (!detected) {
        mode_text = MODE_NO_CARRIER;
        if (setup_.modem_is_2400) {
            if (answer) serial_.modem_send_command("\r\n");
            analog_loopback_start();
        } else {
            test_status_show(texts.no_carrier);
        }
    } else {
        test_status_show(texts.carrier);
    }
    serial_.pause(SYNC_DELAY_MS);

    test_status_counts(counter);
    // Result codes and command echoes that came in meanwhile have to go, or the first of them
    // would be taken for the echo of byte 1.
    serial_.rxq_flush();
    sent_char = 1;
    c.put_char(char(sent_char));
    // This early end and the one below each count one error and return with the sent panel still
    // active, which the next setup relies on.
    if (serial_.uart_send_byte(uint8_t(sent_char)) == -1) {
        sent_char = 255;
        c.put_string("Modem Transmit Error\r\n");
        ++counter;
        return;
    }
    received_char = echo_wait(answer ? FIRST_ECHO_ROUNDS_ANSWER : FIRST_ECHO_ROUNDS_ORIGINATE);
    if (received_char == -1) {
        c.put_string(texts.not_responding);
        ++counter;
        serial_.rxq_flush();
        return;
    }
    exchange_sequence(counter);
}

// Returns -1 when no byte came. A received 255 stays distinct from that, as the result is wider
// than a byte; callers must test for -1 before masking with 0xFF.
int16_t CarrierTest::echo_wait(int rounds) {
    int c = -1;
    for (int i = 0; i < rounds && c == -1; ++i) {
        serial_.pause(1);
        c = serial_.rxq_get();
    }
    if (c == -1 && serial_.uart_read_iir() == IIR_DATA_PENDING) {
        serial_.rx_service_once();
        c = serial_.rxq_get();
    }
    return int16_t(c);
}

// Needs byte 1 already sent and its echo in received_char. That pair is judged first, then 2 to
// 254 follow; 255 is not sent, since in sent_char it marks the end. Each round switches to the
// received panel and back, so the loop always starts with the sent panel active.
void CarrierTest::exchange_sequence(int16_t& counter) {
    pc::Conio& c = windows_.con();
    to_received_panel();
    c.put_char(char(received_char));
    if ((received_char & 0xFF) != (sent_char & 0xFF)) {
        ++counter;
        test_status_counts(counter);
    }
    to_sent_panel();

    sent_char = 2;
    while (sent_char < 255) {
        if (shown_in_panel(sent_char)) c.put_char(char(sent_char));
        int sent = serial_.uart_send_byte(uint8_t(sent_char));
        to_received_panel();
        if (sent == -1) {
            sent_char = 255;
            c.put_string("Modem Transmit Error\r\n");
            ++counter;
        } else {
            received_char = echo_wait(ECHO_ROUNDS);
            if (received_char == -1) {
                c.put_string("Modem Queue Failure\r\n");
                sent_char = 255;
                ++counter;
            }
        }
        // A missing echo (-1) shows as character 255 and, compared with the
        // 255 that ended the sequence, counts no second error.
        if (shown_in_panel(received_char)) c.put_char(char(received_char & 0xFF));
        if ((received_char & 0xFF) != (sent_char & 0xFF)) {
            ++counter;
            // The 21st error sets sent_char to 254, the increment below makes it 255 and the loop
            // ends. As the counter is not cleared between passes, from then on one further
            // mismatch in this loop ends the sequence of a later pass.
            if (counter > ERROR_LIMIT) sent_char = 254;
            test_status_counts(counter);
        }
        to_sent_panel();
        ++sent_char;
    }
}

// ---- row 25 and the panels ---------------------------------------------------------

void CarrierTest::status_text(const char* text, bool centred) {
    // The bottom row lies outside the panels: the active window, its colours
    // and cursor are kept aside and put back unchanged.
    windows_.screen_save_to(status_save_);
    windows_.full_window();
    windows_.status_row_clear();
    if (centred)
        windows_.put_centered(text);
    else
        windows_.con().put_string(text);
    // status_save_ is separate from the slot of screen_save, so a status message leaves the screen
    // kept for the boxes alone.
    windows_.screen_restore_from(status_save_);
}

void CarrierTest::test_status_show(const char* text) { status_text(text, true); }

void CarrierTest::test_status_counts(int16_t errors) {
    char line[100];
    // At 2400 baud with no errors in pass 1 the text has 74 characters and fits the 80 columns;
    // snprintf cuts it at 99 in the worst case.
    std::snprintf(line, sizeof line, "  Baud Rate = %d |  Mode = %s | Errors = %d | Pass = %d",
                  login_.current_baud, mode_text, errors, pass_no);
    status_text(line, false);
}

void CarrierTest::panel_open(int top, int bottom, const char* title, pc::TextInfo& state) {
    windows_.frame_window(1, top, 80, bottom, WHITE, BLUE, 0, title, WHITE, BLACK, 0);
    // Taken right after framing, so the first switch into the panel starts at its beginning.
    windows_.con().text_info(&state);
}

void CarrierTest::sent_panel_open() { panel_open(1, 12, " Sent to Modem ", sent_panel_state); }
void CarrierTest::received_panel_open() {
    panel_open(14, 24, " Received from Modem ", received_panel_state);
}

void CarrierTest::panel_activate(const pc::TextInfo& s) {
    pc::Conio& c = windows_.con();
    // The window is set before the cursor, because the saved position is counted within that
    // window.
    c.window_define(s.win_left, s.win_top, s.win_right, s.win_bottom);
    c.text_attribute(s.attribute);
    c.cursor_goto(s.cursor_x, s.cursor_y);
}

// Must be called while the received panel is active: whatever window is active gets stored as that
// panel's state. Two calls in a row would give the received panel the window and cursor of the
// sent one.
void CarrierTest::to_sent_panel() {
    windows_.con().text_info(&received_panel_state);
    panel_activate(sent_panel_state);
}

void CarrierTest::to_received_panel() {
    windows_.con().text_info(&sent_panel_state);
    panel_activate(received_panel_state);
}

}  // namespace diag
