/* A stand-in reader library, built apart from ours (its own compiler call,
 * no shared headers), with the seven functions exported under their plain
 * names as another maker's sdtapi.dll (or libsdtapi.so) would. It answers every step up to the
 * record read, which fails with 0x47 (71): a program that shows that code
 * went through these functions and not through ours.
 *
 * Built in variants, as makers' libraries differ:
 *   STANDIN_DECORATED              the names a 32-bit Microsoft compiler gives
 *                                  __stdcall functions ("_SDT_ReadBaseMsg@24")
 *   STANDIN_WITHOUT_FINGERPRINT    no SDT_ReadBaseFPMsg
 *   STANDIN_WITHOUT_SELECT         no SDT_SelectIDCard (unusable)
 *   STANDIN_HANGING                SDT_GetSAMIDToStr never returns, as a library
 *                                  stuck on a hung device (POSIX only); it first
 *                                  makes the file $STANDIN_ENTERED names, if any */
#include <string.h>
#ifdef STANDIN_HANGING
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define STANDIN_CALL __stdcall
#else
#define STANDIN_CALL
#endif
#ifdef _WIN32
#define STANDIN_EXPORT __declspec(dllexport)
#else
#define STANDIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef STANDIN_DECORATED
#define STANDIN_NAME(name, bytes) __asm__("_" #name "@" #bytes)
#else
#define STANDIN_NAME(name, bytes)
#endif

STANDIN_EXPORT int STANDIN_CALL SDT_SetCOMBaud(int, int, int) STANDIN_NAME(SDT_SetCOMBaud, 12);
STANDIN_EXPORT int STANDIN_CALL SDT_GetCOMBaud(int, int*) STANDIN_NAME(SDT_GetCOMBaud, 8);
STANDIN_EXPORT int STANDIN_CALL SDT_GetSAMIDToStr(int, char*, int)
    STANDIN_NAME(SDT_GetSAMIDToStr, 12);
STANDIN_EXPORT int STANDIN_CALL SDT_StartFindIDCard(int, unsigned char*, int)
    STANDIN_NAME(SDT_StartFindIDCard, 12);
STANDIN_EXPORT int STANDIN_CALL SDT_SelectIDCard(int, unsigned char*, int)
    STANDIN_NAME(SDT_SelectIDCard, 12);
STANDIN_EXPORT int STANDIN_CALL SDT_ReadBaseMsg(int, unsigned char*, int*, unsigned char*, int*,
                                                int) STANDIN_NAME(SDT_ReadBaseMsg, 24);
STANDIN_EXPORT int STANDIN_CALL SDT_ReadBaseFPMsg(int, unsigned char*, int*, unsigned char*, int*,
                                                  unsigned char*, int*, int)
    STANDIN_NAME(SDT_ReadBaseFPMsg, 32);

STANDIN_EXPORT int STANDIN_CALL SDT_SetCOMBaud(int port, int currentBaud, int desiredBaud) {
    (void)port;
    (void)currentBaud;
    (void)desiredBaud;
    return 0x90;
}

STANDIN_EXPORT int STANDIN_CALL SDT_GetCOMBaud(int port, int* baud) {
    (void)port;
    *baud = 115200;
    return 0x90;
}

STANDIN_EXPORT int STANDIN_CALL SDT_GetSAMIDToStr(int port, char* samId, int ifOpen) {
    (void)port;
    (void)ifOpen;
#ifdef STANDIN_HANGING
    if (getenv("STANDIN_ENTERED") != NULL) fclose(fopen(getenv("STANDIN_ENTERED"), "w"));
    for (;;) sleep(1000);
#endif
    strcpy(samId, "STAND-IN");
    return 0x90;
}

STANDIN_EXPORT int STANDIN_CALL SDT_StartFindIDCard(int port, unsigned char* info, int ifOpen) {
    (void)port;
    (void)ifOpen;
    memset(info, 0, 4);
    return 0x9F;
}

#ifndef STANDIN_WITHOUT_SELECT
STANDIN_EXPORT int STANDIN_CALL SDT_SelectIDCard(int port, unsigned char* info, int ifOpen) {
    (void)port;
    (void)ifOpen;
    memset(info, 0, 8);
    return 0x90;
}
#endif

STANDIN_EXPORT int STANDIN_CALL SDT_ReadBaseMsg(int port, unsigned char* text, int* textLength,
                                                unsigned char* photo, int* photoLength,
                                                int ifOpen) {
    (void)port;
    (void)text;
    (void)textLength;
    (void)photo;
    (void)photoLength;
    (void)ifOpen;
    return 0x47;
}

#ifndef STANDIN_WITHOUT_FINGERPRINT
STANDIN_EXPORT int STANDIN_CALL SDT_ReadBaseFPMsg(int port, unsigned char* text, int* textLength,
                                                  unsigned char* photo, int* photoLength,
                                                  unsigned char* fingerprint,
                                                  int* fingerprintLength, int ifOpen) {
    (void)port;
    (void)text;
    (void)textLength;
    (void)photo;
    (void)photoLength;
    (void)fingerprint;
    (void)fingerprintLength;
    (void)ifOpen;
    return 0x47;
}
#endif
