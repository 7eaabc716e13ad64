/* The simulated line shared by the two stand-in libraries, and its control interface.
 *
 * One world per process: terminals at addresses, their files on drives A to C, clock
 * offset, parameters 0 to 99, 64 KB memory, pending messages and replies, the Ethernet
 * box and the modem. The world is the built-in one, or the file named by
 * MOXTREL_SIM_WORLD, loaded at the first call of any stand-in function.
 *
 * Tests and demos steer it through these functions; every stand-in call is logged as
 * one line "Name(arg, arg, ...) = result" (texts quoted, passwords masked). */
#ifndef MOXTREL_OSTRELSIM_H
#define MOXTREL_OSTRELSIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the built-in world (or MOXTREL_SIM_WORLD when set), versions to their
 * defaults, no pending failures, empty call log, simulated time as MOXTREL_SIM_TIME says. */
void ostrelsim_reset(void);

/* Replaces the world by the file's; 0 on success, -1 when the file cannot be read or
 * parsed (the world is then left as it was). */
int32_t ostrelsim_load_world(const char *path);

/* The same from the text of a world file. */
int32_t ostrelsim_load_world_text(const char *text);

/* Version texts reported by GetDorvcVersion and GetVel58cVersion ("3.0.0", "1.1.0"). */
void ostrelsim_set_versions(const char *dorvcVersion, const char *vel58cVersion);

/* The next call of the named function (for example "SendCommand") returns `code`
 * without doing anything else. */
void ostrelsim_fail_next(const char *function, int32_t code);

/* Queues a message that the terminal at `address` sends (GetMsgEx, PollTerm). */
void ostrelsim_queue_message(int32_t address, const char *text);

/* Simulated time: on, exchanges take the time a line takes (bytes at the baud rate, a
 * terminal's answer delay, time-outs of silent terminals, GetMsgEx's wait); off, every
 * call answers at once. On unless MOXTREL_SIM_TIME is "0"; ostrelsim_reset goes back to
 * that. */
void ostrelsim_set_timing(int32_t on);

/* Seconds of line time the exchanges since the last reset took (counted also while
 * simulated time is off). */
double ostrelsim_line_seconds(void);

/* A terminal's flash: copies the firmware it reports (at most len - 1 bytes and a zero)
 * and gives the pages erased and written since its boot loader last started (bit n = page
 * n). Returns 1 while the terminal is in its boot loader, 0 when it runs, -1 when there is
 * no terminal at the address (0 = the direct terminal). Not logged. */
int32_t ostrelsim_flash(int32_t address, char *firmware, size_t len, uint32_t *erased, uint32_t *written);

/* The byte the terminal at `address` puts ahead of each message a poll fetches, as a
 * faulty terminal might (0 to 255); -1 gives back its own address. */
void ostrelsim_set_message_source(int32_t address, int32_t source);

/* Points the terminal link library at the Ethernet box: its target address and remote UDP
 * port become the box's saved A and T fields, as if SetIPAddress and SetRemoteUDPPort had
 * named them (ostrel-termsim does this for what its UDP port receives). 0, or -1 when the
 * box has no saved A or T. Not logged. */
int32_t ostrelsim_address_box(void);

/* Copies the call log (lines ended by "\n") into buf, at most len - 1 bytes plus a zero;
 * returns the full length of the log. */
size_t ostrelsim_call_log(char *buf, size_t len);
void ostrelsim_clear_log(void);

#ifdef __cplusplus
}
#endif

#endif
