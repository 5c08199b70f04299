/* Every header of abi/ as a C program includes it, and the values a C
 * caller sees: the results, the port causes, the export types. Exits 0
 * when each is as documented, else names the first that is not. */
#include <stdio.h>

#include "abi/dllfile.h"
#include "abi/libcall.h"
#include "abi/portcheck.h"
#include "abi/results.h"
#include "abi/sdtapi.h"

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

int main(void) {
    SdtapiSettingsProblemsFunction settingsProblems = 0;
    SdtapiCheckPortFunction checkPort = 0;
    struct SdtapiUsbReader reader = {0};
    check(SDT_SUCCESS == 144 && SDT_CARD_FOUND == 159 && SDT_NO_CARD == 128,
          "the card calls' results");
    check(SDT_PORT_ERROR == 1 && SDT_FINGERPRINT_UNSUPPORTED == 33, "the library's own results");
    check(SDT_OPEN_AND_CLOSE == 1 && UNPACK_SUCCESS == 1, "ifOpen and unpack's success");
    check(SDTAPI_PORT_NOT_A_READER == 13 && SDTAPI_DEVICE_TOO_LONG == -2, "the port causes");
    check(sizeof reader.busPath == 32 && sizeof reader.serialNumber == 128, "SdtapiUsbReader");
    check(settingsProblems == 0 && checkPort == 0, "the export types");
    return failures == 0 ? 0 : 1;
}
