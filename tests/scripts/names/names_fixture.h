// Names for scripts.identifier_names: each declaration the rule refuses
// stands alone on a line ending in the marker the test looks for; every
// other name here follows the rule or is one of its exceptions, and must
// be accepted.
#pragma once

#include <string>

#define FIXTURE_LIMIT 8
#define fixtureLimit 9  // refused

namespace fixture_names {
// clang-format off
namespace BadSpace { int inside(); }  // refused
// clang-format on

constexpr int kTableSize = 4;
constexpr int tableSize = 4;  // refused
extern int g_readCount;
extern int readCount;  // refused

enum class ReadStep { FindCard, SelectCard };
enum class ReadEnd { Done, not_done };  // refused
enum PlainResult : int { kPlainOk, kPlainFailed };
enum PlainEnd : int { PlainDone };  // refused

struct CardLine {
    std::string fieldName;
    int Width = 0;  // refused
};

class CardReader {
public:
    virtual ~CardReader() = default;
    virtual int GetPortNum() = 0;
    virtual int GetPortBaud() = 0;
    virtual void clearMemo() = 0;
    virtual void ClearPicture() = 0;  // refused
    static constexpr int kFirstControlId = 100;
    static constexpr int firstRow = 1;  // refused

protected:
    int m_port = 0;
    int baud = 0;  // refused

private:
    int m_readCount = 0;
    int readsDone = 0;  // refused
};

class card_reader {};  // refused

class TMainForm {
public:
    void FormCreate();
    void Button_ReadClick();
    void Button_ClearClick();
    void Button_SaveClick();  // refused
};

template <typename Entry, int Count>
int countOf(const Entry (&entries)[Count]);

// clang-format off
template <typename entry_type> int firstOf(const entry_type& entry);  // refused
// clang-format on

using CardText = std::u16string;
using tcp = CardText;
using card_text = std::u16string;  // refused

}  // namespace fixture_names
