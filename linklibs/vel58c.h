/* The poller library (VEL58C.DLL, libvel58c.so) of a VEL58 multi-drop line.
 *
 * PollTerm writes into a caller's buffer filled with "-" or blanks and ended by a zero
 * byte, never past that zero. Result 2: a message was written (first byte the source
 * address, text from the second byte), 1 answered without message, 0 no answer, -1 error. */
#ifndef MOXTREL_VEL58C_H
#define MOXTREL_VEL58C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEL58C_FUNCTIONS(X)                                                                        \
    X(int32_t, InitV58, (int32_t nPort, int32_t nRtsMode, int32_t nMaxAddress, int32_t nReserved), \
      (nPort, nRtsMode, nMaxAddress, nReserved))                                                   \
    X(int32_t, ResetV58, (void), ())                                                               \
    X(int32_t, ChgSpeedV58, (int32_t nSpeed), (nSpeed))                                            \
    X(int32_t, PollTerm, (int32_t nAddress, char *szMessage), (nAddress, szMessage))               \
    X(int32_t, SendMsg, (int32_t nAddress, char *szMessage), (nAddress, szMessage))                \
    X(int32_t, RetryNum, (void), ())

#define VEL58C_DECLARE(ret, name, params, args) ret name params;
VEL58C_FUNCTIONS(VEL58C_DECLARE)
#undef VEL58C_DECLARE

#ifdef __cplusplus
}
#endif

#endif
