// The unit scripts.identifier_names checks; see names_fixture.h.
#include "tests/scripts/names/names_fixture.h"

#include <cstddef>

extern "C" int SDT_StartFindIDCard(int port, unsigned char* managementInfo, int openFlag);
extern "C" int SDTAPI_PortDevice(int port);

namespace fixture_names {

int g_readCount = 0;

int SwapBR(unsigned char* buffer, std::size_t length);
int SaveBufferToFile(const char* fileName, const unsigned char* buffer, std::size_t length);
std::string BuildCardReport(const CardText& text);
CardText DecodeCardText(const unsigned char* record);
int BuildPhotoFile(const unsigned char* decodedPhoto);
int RunReadSteps(int port);
void ReadCommand();

int ReadCard(int port);        // refused
int read_card_text(int port);  // refused
int readText(int Port);        // refused

int readRecord(int port) {
    const int wordCount = port * 2;
    [[maybe_unused]] const int Doubled = wordCount * 2;  // refused
    static const int startCount = 1;
    constexpr int kLimit = 3;
    [[maybe_unused]] constexpr int limit = 3;  // refused
    int total = wordCount + startCount + kLimit;
    [[maybe_unused]] int Extra = 1;  // refused
    return total;
}

}  // namespace fixture_names
