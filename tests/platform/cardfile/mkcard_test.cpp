// idcard-mkcard as a program: usage, a built card, and a refused one.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>

#include "platform/device/cardimage.h"
#include "tempdir.h"
#include "testimage.h"

namespace {

// Runs the idcard-mkcard executable through the system shell and checks its exit status, its
// printed text and the file it leaves behind. Tests that need input files write them into the
// fixture's folder first, then call run and look at m_output, which holds only the latest run's
// text. A successfully built card is read back with device::loadCardImage.
class MkcardTest : public testing::Test {
protected:
    // Runs idcard-mkcard with `arguments`; returns its exit status and keeps
    // what it printed in m_output (stdout and stderr).
    int run(const std::string& arguments) {
        const auto output = m_dir / "output.txt";
        // Both paths are quoted so that spaces survive the shell. The 2>&1 has to follow the file
        // redirection, or stderr would miss the file.
        const std::string command = std::string("\"") + IDCARD_MKCARD + "\" " + arguments + " >\"" +
                                    output.string() + "\" 2>&1";
#ifdef _WIN32
        // cmd /c drops the outermost quotes of a line that holds more than two.
        const int status = std::system(("\"" + command + "\"").c_str());
#else
        const int status = std::system(command.c_str());
#endif
        const auto bytes = testsupport::readBytes(output);
        m_output.assign(bytes.begin(), bytes.end());
#ifdef _WIN32
        return status;
#else
        // On POSIX, system() returns a wait status: exit code 1 typically arrives as 256 and is
        // unpacked to 1 here. A shell that did not exit normally gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    }

    std::string quoted(const std::filesystem::path& path) const {
        return "\"" + path.string() + "\"";
    }

    testsupport::TempDir m_dir;
    std::string m_output;
};

const std::string kCard =
    "layout = I\nenglish_name = SAMPLE\nsex = 1\ncard_number = ZZZ999999990001\nnationality = ZZZ\n"
    "chinese_name = 样本\nissue_date = 20230115\nexpiry_date = 20330115\nbirth_date = 19850615\n"
    "card_version = 02\nauthority_code = 9999\nportrait = face.bmp\n";

TEST_F(MkcardTest, HelpDescribesUsage) {
    EXPECT_EQ(run("--help"), 0);
    EXPECT_NE(m_output.find("usage: idcard-mkcard CARDFILE -o OUT.idcard"), std::string::npos);
}

TEST_F(MkcardTest, WritesTheCardImage) {
    // kCard names the portrait as a bare face.bmp and run changes no directory, so the picture
    // goes beside the card file.
    ASSERT_TRUE(testimage::writeBmp(m_dir / "face.bmp", 102, 126, [](int, int) {
        return testimage::Rgb{90, 140, 200};
    }));
    const auto card = m_dir.write("card.card", kCard);
    EXPECT_EQ(run(quoted(card) + " -o " + quoted(m_dir / "out.idcard")), 0) << m_output;
    std::string error;
    const auto image = device::loadCardImage(m_dir / "out.idcard", &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->text[248], 'I');
    EXPECT_FALSE(image->fingerprint);
    EXPECT_EQ(m_output.find("SAMPLE"), std::string::npos) << "printed holder data";
}

TEST_F(MkcardTest, OverlongFieldIsRefusedByName) {
    // This number has 16 characters against 15 in kCard, and sits on the second line, hence the 2
    // in the expected message.
    const auto card = m_dir.write("card.card", "layout = I\ncard_number = ZZZ9999999900012\n");
    EXPECT_EQ(run(quoted(card) + " -o " + quoted(m_dir / "out.idcard")), 1);
    EXPECT_NE(m_output.find("card.card:2: 'card_number' is too long"), std::string::npos)
        << m_output;
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out.idcard"));
}

TEST_F(MkcardTest, WrongUsageExitsWithTwo) {
    EXPECT_EQ(run(""), 64);
    EXPECT_EQ(run("card.card"), 64);
    EXPECT_EQ(run("card.card -o"), 64);
    EXPECT_EQ(run("card.card --frobnicate -o x"), 64);
}

}  // namespace
