/*
 * Follows log messages from the static Printer through an installed CLogger to an event receiver,
 * and checks level filtering, text conversion and the cut of long messages. A recording receiver
 * copies each log event, so a test can compare the whole list of texts and levels at once.
 * Printer's logger pointer is shared by the process, so the fixture sets it and clears it around
 * each test. The last test covers the clipboard and system queries of COSOperator.
 */
#include "engine/core/CLogger.h"
#include "engine/core/COSOperator.h"
#include "engine/core/IEventReceiver.h"
#include "engine/core/Printer.h"
#include "engine/core/SEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace travik;
using travik::os::Printer;

namespace
{

struct SLogged
{
    std::string text;
    ELOG_LEVEL level;
    bool operator==(const SLogged&) const = default;
};

class CRecordingReceiver : public IEventReceiver
{
public:
    // The flag is what OnEvent answers, so tests can play a receiver that claims the event or one
    // that passes it on.
    explicit CRecordingReceiver(bool handles) : m_handles(handles) {}

    bool OnEvent(const SEvent& event) override
    {
        if (event.EventType == EET_LOG_TEXT_EVENT)
        {
            // Stores the text as a string of its own, so the record does not depend on the event's
            // pointer after the call.
            m_logged.push_back({event.LogEvent.Text, event.LogEvent.Level});
        }
        return m_handles;
    }

    std::vector<SLogged> m_logged;

private:
    bool m_handles;
};

// Installs a logger for the test and removes it afterwards.
class InstalledLogger : public ::testing::Test
{
protected:
    void SetUp() override { Printer::Logger = &m_logger; }
    // The logger dies with the fixture, so the shared pointer must not keep its address. The test
    // without a logger also requires it to be null.
    void TearDown() override { Printer::Logger = nullptr; }

    // Declared before the logger, which takes its address: members are built in this order and
    // destroyed in reverse.
    CRecordingReceiver m_receiver{true};
    CLogger m_logger{&m_receiver};
};

} // namespace

// With no logger installed the level reads as ELL_NONE, and setting one is not remembered.
TEST(Printer, WithoutLoggerEverythingIsDropped)
{
    ASSERT_EQ(Printer::Logger.load(), nullptr);
    EXPECT_EQ(Printer::getLogLevel(), ELL_NONE);
    Printer::setLogLevel(ELL_INFORMATION);
    EXPECT_EQ(Printer::getLogLevel(), ELL_NONE);
    Printer::log("text", ELL_ERROR);
    Printer::log("text", "hint", ELL_ERROR);
    Printer::log(L"wide", ELL_ERROR);
    Printer::logf("%d", 1);
    Printer::logf(ELL_ERROR, "%s", "x");
}

TEST(Logger, DropsMessagesBelowItsLevel)
{
    CRecordingReceiver receiver(false);
    CLogger logger(&receiver);
    EXPECT_EQ(logger.getLogLevel(), ELL_INFORMATION);
    logger.setLogLevel(ELL_WARNING);
    // Three levels times four ways of logging make twelve calls. The four at information level
    // fall below the threshold, leaving eight in call order.
    for (ELOG_LEVEL level : {ELL_INFORMATION, ELL_WARNING, ELL_ERROR})
    {
        logger.log("plain", level);
        logger.log(L"wide", level);
        logger.logf(level, "formatted %d", static_cast<int>(level));
        logger.log(L"w", L"h", level);
    }
    const std::vector<SLogged> expected = {
        {"plain", ELL_WARNING}, {"wide", ELL_WARNING}, {"formatted 2", ELL_WARNING}, {"w: h", ELL_WARNING},
        {"plain", ELL_ERROR},   {"wide", ELL_ERROR},   {"formatted 3", ELL_ERROR},   {"w: h", ELL_ERROR},
    };
    EXPECT_EQ(receiver.m_logged, expected);

    // ELL_NONE silences errors too, so the list does not grow.
    logger.setLogLevel(ELL_NONE);
    logger.log("silenced", ELL_ERROR);
    EXPECT_EQ(receiver.m_logged.size(), expected.size());
}

TEST(Logger, HintAndTextWithPercentSigns)
{
    CRecordingReceiver receiver(false);
    CLogger logger(&receiver);
    logger.log("a", "b", ELL_ERROR);
    // The text is never taken as a format, also when no receiver handles it.
    logger.log("100% %s %n sure", ELL_ERROR);
    const std::vector<SLogged> expected = {{"a: b", ELL_ERROR}, {"100% %s %n sure", ELL_ERROR}};
    EXPECT_EQ(receiver.m_logged, expected);
}

TEST(Logger, WideTextKeepsTheLowByteOfEachCharacter)
{
    CRecordingReceiver receiver(true);
    CLogger logger(&receiver);
    // Only the low byte survives: -23 becomes 0xE9 and 0x20AC becomes 0xAC. The final 0 ends the
    // text.
    const wchar_t text[] = {L'c', static_cast<wchar_t>(-23), static_cast<wchar_t>(0x20AC), 0};
    logger.log(text, ELL_WARNING);
    ASSERT_EQ(receiver.m_logged.size(), 1u);
    EXPECT_EQ(receiver.m_logged[0].text, "c\xE9\xAC");
}

TEST(Logger, LongFormattedMessageIsCut)
{
    CRecordingReceiver receiver(true);
    CLogger logger(&receiver);
    // Of 5000 characters 3997 arrive, in a single event; the rest is dropped and not sent as a
    // second message.
    const std::string longText(5000, 'x');
    logger.logf(ELL_ERROR, "%s", longText.c_str());
    ASSERT_EQ(receiver.m_logged.size(), 1u);
    EXPECT_EQ(receiver.m_logged[0].text, std::string(3997, 'x'));
}

// Messages logged without a receiver are lost, not queued, so setting one later delivers only what
// follows.
TEST(Logger, WithoutReceiverNothingIsDelivered)
{
    CRecordingReceiver receiver(true);
    CLogger logger(nullptr);
    logger.log("lost", ELL_ERROR);
    logger.logf(ELL_ERROR, "lost %d", 1);
    logger.setReceiver(&receiver);
    logger.log("found", ELL_ERROR);
    EXPECT_EQ(receiver.m_logged, (std::vector<SLogged>{{"found", ELL_ERROR}}));
}

TEST_F(InstalledLogger, PrinterForwardsToTheInstalledLogger)
{
    Printer::logf("n=%d", 5);
    Printer::logf(ELL_WARNING, "%s!", "careful");
    Printer::log("text", "hint", ELL_ERROR);
    Printer::log(L"wide", ELL_ERROR);
    Printer::log("info");
    // Calls that name no level, the first and the last, arrive as ELL_INFORMATION.
    const std::vector<SLogged> expected = {{"n=5", ELL_INFORMATION},
                                           {"careful!", ELL_WARNING},
                                           {"text: hint", ELL_ERROR},
                                           {"wide", ELL_ERROR},
                                           {"info", ELL_INFORMATION}};
    EXPECT_EQ(m_receiver.m_logged, expected);

    Printer::setLogLevel(ELL_ERROR);
    EXPECT_EQ(m_logger.getLogLevel(), ELL_ERROR);
    EXPECT_EQ(Printer::getLogLevel(), ELL_ERROR);
    Printer::logf(ELL_WARNING, "dropped");
    EXPECT_EQ(m_receiver.m_logged.size(), expected.size());
}

TEST(OSOperator, AnswersTheVersionKeepsAClipboardAndStubsTheRest)
{
    COSOperator empty("");
    EXPECT_EQ(std::wstring(empty.getOperationSystemVersion()), L"");

    // The byte 0xE9 is widened as a signed character, so 233 becomes 233 - 256 = -23 in the wide
    // text.
    COSOperator named("Linux 6.1.0 \xE9");
    const wchar_t expected[] = {
        L'L', L'i', L'n', L'u', L'x', L' ', L'6', L'.', L'1', L'.', L'0', L' ', static_cast<wchar_t>(-23), 0};
    EXPECT_EQ(std::wstring(named.getOperationSystemVersion()), std::wstring(expected));
    EXPECT_EQ(named.getTextFromClipboard(), nullptr) << "nothing copied yet";
    named.copyToClipboard("x");
    EXPECT_STREQ(named.getTextFromClipboard(), "x");
    named.copyToClipboard("");
    EXPECT_STREQ(named.getTextFromClipboard(), "") << "an empty text is still text";
    // Null empties the clipboard, which then reads as null again, unlike an empty text.
    named.copyToClipboard(nullptr);
    EXPECT_EQ(named.getTextFromClipboard(), nullptr);
    // Arbitrary start values: the queries answer false and must leave their output arguments
    // unwritten.
    unsigned int speed = 77;
    unsigned int total = 11;
    unsigned int available = 12;
    EXPECT_FALSE(named.getProcessorSpeedMHz(&speed));
    EXPECT_FALSE(named.getSystemMemory(&total, &available));
    EXPECT_EQ(speed, 77u);
    EXPECT_EQ(total, 11u);
    EXPECT_EQ(available, 12u);
}
