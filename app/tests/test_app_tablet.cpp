/*
 * Checks the tablet shell's folders, path helpers, file redirection, intro video names, browser
 * opening and network query. The folder paths are globals that constructing an AppTablet fills
 * from the working directory, so tests that change directory, PATH or backend put them back for
 * the tests that follow. Browser and network tests select a platform backend first and then look
 * at its trace or its answers.
 */
#include "app/shell/AppTablet.h"
#include "platform/Feed.h"
#include "platform/Platform.h"
#include "platform/bps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace
{

// Binary mode keeps each byte as stored, and a file that cannot be opened reads as an empty
// string.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AppTablet, FoldersFollowTheWorkingDirectoryWithTrailingSlashes)
{
    AppTablet& shell = AppTablet::instance();
    (void)shell;
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(m_gSavPath, cwd + "/data/");
    EXPECT_EQ(m_gAppPath, cwd + "/app/native/data/");

    char path[512];
    const int length = GetSaveFilePath(path, sizeof path, "profile1.sav");
    EXPECT_EQ(std::string(path), m_gSavPath + "profile1.sav");
    // "profile1.sav" has 12 characters; the terminating zero is not counted in the returned
    // length.
    EXPECT_EQ(length, static_cast<int>(m_gSavPath.size() + 12));
    GetConfigFilePath(path, sizeof path, "server.cfg");
    EXPECT_EQ(std::string(path), m_gAppPath + "server.cfg");
}

// A buffer of 8 bytes holds 7 characters and the terminating zero. The returned length is still
// that of the whole path, so a caller can tell that the path was cut.
TEST(AppTablet, PathHelpersNeverWritePastTheBuffer)
{
    AppTablet::instance();
    char small[8];
    const int length = GetSaveFilePath(small, sizeof small, "profile1.sav");
    EXPECT_EQ(length, static_cast<int>(m_gSavPath.size() + 12));
    EXPECT_EQ(std::string(small), m_gSavPath.substr(0, 7));
}

TEST(AppTablet, LongWorkingDirectoriesAreKeptWhole)
{
    const auto start = std::filesystem::current_path();
    std::filesystem::path deep = start;
    // Twelve nested folders of 40 letters, each with a slash, add 12 * 41 = 492 characters, well
    // past the 255 checked below.
    for (int i = 0; i < 12; ++i)
        deep /= std::string(40, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    // Constructed while the deep folder is current. The checks run after the change back, so they
    // show that the paths were taken at construction.
    AppTablet shell;
    ASSERT_EQ(chdir(start.c_str()), 0);
    EXPECT_GT(deep.string().size(), 255u);
    EXPECT_EQ(m_gSavPath, deep.string() + "/data/");
    EXPECT_EQ(m_gAppPath, deep.string() + "/app/native/data/");
    AppTablet restore; // put the folders back for the other tests
}

TEST(AppTablet, IntroVideoNamesAndTheMarkerFile)
{
    AppTablet& shell = AppTablet::instance();
    const std::string marker = m_gSavPath + "video.sav";
    // A marker left by an earlier run would make the check after video 0 fail.
    std::filesystem::remove(marker);

    // The folder already ends in a slash and the name brings another, so the expected path has a
    // double slash.
    EXPECT_EQ(std::string(shell.getVideoFileName(0)), m_gAppPath + "/qnlogo.mp4");
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(std::string(shell.getVideoFileName(1)), m_gAppPath + "/k3intro.mp4");
    // Asking for video 1 writes the marker, a single byte of value 1; asking for video 0 does not.
    EXPECT_EQ(readAll(marker), std::string(1, '\x01'));
}

TEST(AppTablet, SaveFilesAreRedirectedToTheSaveFolder)
{
    AppTablet& shell = AppTablet::instance();
    // Only the file name survives: the folders in front of it do not exist and are replaced by the
    // save folder.
    FILE* file = shell.customFopen("somewhere/else/profile.sav", "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_TRUE(std::filesystem::exists(m_gSavPath + "/profile.sav"));
}

TEST(AppTablet, BrowserOpensOnlyWebAddresses)
{
    nl::platform::reset();
    nl::platform::setBackend(nl::platform::Backend::Headless);
    // The shell's special characters must arrive unchanged, as the first recorded address shows.
    openBrowser("https://example.org/news?a=1;b=$(x)");
    openBrowser("http://example.org/");
    openBrowser(nullptr);
    char* error = nullptr;
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "-x http://a", ""})
    {
        EXPECT_EQ(nav_invoke(refused, &error), BPS_FAILURE) << refused;
        EXPECT_NE(error, nullptr);
        // Each refusal hands back its own reason text, which the caller has to free.
        bps_free(error);
    }
    const auto& uris = nl::platform::trace().invokedUris;
    // Two addresses out of all the calls: the null one and the four refused ones leave no record.
    ASSERT_EQ(uris.size(), 2u);
    EXPECT_EQ(uris[0], "https://example.org/news?a=1;b=$(x)");
    EXPECT_EQ(uris[1], "http://example.org/");
}

// On the desktop the browser launcher is looked up on PATH: without it the
// address is refused at once with a reason, and nothing is left to report.
TEST(AppTablet, AnAddressWithoutABrowserLauncherIsRefusedWithAReason)
{
    const char* oldPath = std::getenv("PATH");
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved = oldPath ? oldPath : "";
    // An empty folder as the whole PATH guarantees that no launcher is found, whatever the machine
    // has installed.
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / "nitrolane_no_browser";
    std::filesystem::create_directories(empty);
    setenv("PATH", empty.c_str(), 1);
    nl::platform::reset();
    nl::platform::setBackend(nl::platform::Backend::Desktop);
    char* error = nullptr;
    EXPECT_EQ(nav_invoke("https://example.org/", &error), BPS_FAILURE);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "no web browser could be started");
    bps_free(error);
    EXPECT_EQ(nav_invoke_failed(), 0);
    // Backend and PATH belong to the whole process, so both are restored for the later tests.
    nl::platform::setBackend(nl::platform::Backend::Headless);
    setenv("PATH", saved.c_str(), 1);
    std::filesystem::remove_all(empty);
}

// Any non-zero answer counts as available. The test ends with the network switched on.
TEST(AppTablet, NetworkAvailabilityComesFromThePlatform)
{
    nl::platform::setBackend(nl::platform::Backend::Headless);
    nl::platform::feed::setNetworkAvailable(false);
    EXPECT_EQ(IsNetWorkEnable(0), 0);
    nl::platform::feed::setNetworkAvailable(true);
    EXPECT_NE(IsNetWorkEnable(0), 0);
}

} // namespace
