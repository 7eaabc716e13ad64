/* The terminal link library (DORVC.DLL, libdorvc.so), as the console calls it.
 *
 * Integers are 32-bit signed, texts zero-terminated 8-bit strings. An output buffer is
 * made by the caller at a fixed length (filler "-" or blanks, then a zero byte); the
 * library writes a zero-terminated text into it and never more than the filler's length.
 * Result 0 is success and -1 failure unless a function says otherwise. */
#ifndef MOXTREL_DORVC_H
#define MOXTREL_DORVC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DORVC_FUNCTIONS(X)                                                                          \
    X(int32_t, InitCOMM, (int32_t nPort, int32_t nDevice, int32_t lBaud, int32_t nParity),           \
      (nPort, nDevice, lBaud, nParity))                                                             \
    X(int32_t, ExitCOMM, (void), ())                                                                \
    X(int32_t, SetTerminal, (int32_t nAddress), (nAddress))                                         \
    X(int32_t, ChgTerminal, (int32_t nAddress), (nAddress))                                         \
    X(int32_t, SendCommand, (const char *szMessage, char *szRep), (szMessage, szRep))               \
    X(int32_t, PostCommand, (const char *szMessage), (szMessage))                                   \
    X(int32_t, GetResponse, (char *szRep), (szRep))                                                 \
    X(int32_t, GetMsgEx, (char *szRep), (szRep))                                                    \
    X(int32_t, GetError, (char *szErrMessage), (szErrMessage))                                      \
    X(int32_t, ListFiles, (const char *szPattern, char *szFileList), (szPattern, szFileList))       \
    X(int32_t, SendFile, (const char *szFNamePc, const char *szFNameDorv, int32_t nPacked,         \
                          int32_t nRecLen),                                                         \
      (szFNamePc, szFNameDorv, nPacked, nRecLen))                                                   \
    X(int32_t, SendPrg, (const char *szFNamePc), (szFNamePc))                                       \
    X(int32_t, RecvFile, (const char *szFNameDorv, const char *szFNamePc), (szFNameDorv, szFNamePc)) \
    X(int32_t, ViewFile, (const char *szFName, char *szBuffer, int32_t nLen), (szFName, szBuffer, nLen)) \
    X(int32_t, DeleFile, (const char *szFName), (szFName))                                          \
    X(int32_t, ChgDrv, (const char *szDrive), (szDrive))                                            \
    X(void, SetKeyRec, (int32_t nKeyRecord), (nKeyRecord))                                          \
    X(void, SetKeyRecStr, (const char *szKeyRecord), (szKeyRecord))                                 \
    X(void, EnableMeter, (int32_t bEnable), (bEnable))                                              \
    X(int32_t, GetTime, (char *szTime), (szTime))                                                   \
    X(int32_t, GetDate, (char *szDate), (szDate))                                                   \
    X(int32_t, GetParameter, (int32_t nParam, char *szValue), (nParam, szValue))                    \
    X(int32_t, SetTime, (const char *szTime), (szTime))                                             \
    X(int32_t, SetDate, (const char *szDate), (szDate))                                             \
    X(int32_t, SetParameter, (int32_t nParam, const char *szValue), (nParam, szValue))              \
    X(int32_t, SetPassword, (const char *szPassword), (szPassword))                                 \
    X(int32_t, Set232TimeOut, (int32_t nSeconds), (nSeconds))                                       \
    X(int32_t, SetWinSockTimeOut, (int32_t nSeconds), (nSeconds))                                   \
    X(int32_t, Get232TimeOut, (void), ())                                                           \
    X(int32_t, GetWinSockTimeOut, (void), ())                                                       \
    X(int32_t, GetDorvcVersion, (char *szVersion), (szVersion))                                     \
    X(int32_t, GetVel58cVersion, (char *szVersion), (szVersion))                                    \
    X(int32_t, SetIPAddress, (const char *szAddress), (szAddress))                                  \
    X(int32_t, ChangeAdapter, (const char *szAddress), (szAddress))                                 \
    X(int32_t, SetRemoteUDPPort, (int32_t nPort), (nPort))                                          \
    X(int32_t, GetLocalIPAddress, (char *szAddress), (szAddress))                                   \
    X(int32_t, GetAllIPAddress, (char *szAddresses), (szAddresses))                                 \
    X(int32_t, LvxCommand, (const char *szCommand, char *szRep), (szCommand, szRep))                \
    X(int32_t, LvxReset, (void), ())                                                                \
    X(int32_t, DialNumber, (const char *szInit, const char *szNumber, int32_t nTimeOut),            \
      (szInit, szNumber, nTimeOut))                                                                 \
    X(int32_t, HangUp, (void), ())                                                                  \
    X(int32_t, GetAllParams, (char *szParams), (szParams))                                          \
    X(int32_t, SetAllParams, (const char *szParams), (szParams))

/* Turns a row into a plain prototype and drops the argument list: the SetTerminal row becomes
   int32_t SetTerminal (int32_t nAddress); and the ExitCOMM row becomes int32_t ExitCOMM (void);.
   The void matters in C, where empty parentheses traditionally leave the parameters unchecked. The
   parameter list brings its own parentheses, so the macro adds none. */
#define DORVC_DECLARE(ret, name, params, args) ret name params;
DORVC_FUNCTIONS(DORVC_DECLARE)
#undef DORVC_DECLARE

/* Optional (a library may lack it): how far the file transfer in flight has come, in
 * bytes. 0 with both filled while SendFile, RecvFile, ViewFile or SendPrg runs, -1 when
 * none does. Safe to call from another thread during that call. */
int32_t GetTransferProgress(int32_t *pnDone, int32_t *pnTotal);

/* Optional: stops the file transfer GetTransferProgress reports. 0 when one was asked to
 * stop (that call then returns -1 with GetError 18, having written no file), -1 when none
 * runs. Safe to call from another thread during that call. */
int32_t CancelTransfer(void);

#ifdef __cplusplus
}
#endif

#endif
