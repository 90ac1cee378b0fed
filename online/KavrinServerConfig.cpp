/*
 * Builds the process-wide key and value table that the rest of the online client reads, from a
 * local settings file, the service's answer or a saved cache. SetFolders has to come first,
 * because the constructor reads the settings file to learn the game id and the script's URL.
 * SendGetServerConfig then starts the request and Update polls it: a complete answer is stored and
 * saved, while a network error or time-out falls back to the cache. The values live in one static
 * object shared by all instances, and its loaded flag stops further requests.
 */
#include "online/KavrinServerConfig.h"

#include "online/KvApi.h"

#include <ctime>
#include <mutex>

namespace {
// The process-wide configuration; the online client runs on the main thread.
struct ProcessValues
{
    int kgi = 0;
    std::string gameVersion;
    std::map<std::string, std::string> table;
    // Set once the table holds the required keys, whether from the service or from the cache.
    bool loaded = false;
    // Changed only by a "configured" pair in a successful answer, and by a reset.
    bool configured = false;
    std::string dataFolder;
    std::string saveFolder;
};
ProcessValues& Values()
{
    // Built on first use, so the static accessors work whatever the order of static
    // initialisation.
    static ProcessValues values;
    return values;
}
const std::string& Empty()
{
    // Lives as long as the process, which lets GetValue return a reference even for a missing key.
    static const std::string empty;
    return empty;
}

bool HasControl(const std::string& text)
{
    // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and count
    // as control characters, rejecting UTF-8 text.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// A file read whole through the porting layer; false when it cannot be
// opened.
bool ReadFile(const std::string& path, std::string& text)
{
    const int handle = KV_API_FILE_OPEN(path.c_str(), "r");
    if (!handle)
        return false;
    const long length = KV_API_FILE_GET_LENGTH(handle);
    text.assign(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    const size_t read = text.empty() ? 0 : KV_API_FILE_READ(text.data(), 1, text.size(), handle);
    // Cuts the buffer to what was really read, so no zero padding is left after a short read. An
    // empty file still counts as a success.
    text.resize(read);
    KV_API_FILE_CLOSE(handle);
    return true;
}

// Calls f(key, value) for each line up to the first empty one.
template <typename F> void ForEachLine(const std::string& text, F f)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Done before the empty test, so a blank line ending in "\r\n" also stops the reading.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            return;
        std::string key, value;
        // A line without a colon is skipped and does not end the loop.
        if (KavrinSereverConfig::SplitLine(line, key, value))
            f(key, value);
        start = end + 1;
    }
}

// The least a configuration must contain to count as loaded; applied to the service's answer and
// to the cache alike.
bool HasRequiredKeys(const std::map<std::string, std::string>& table)
{
    return table.count("KavrinURL") && table.count("type") && table.count("KVPHPVerNo");
}

const char* kCacheName = "serverConfig.sav";
} // namespace

bool KavrinSereverConfig::SplitLine(const std::string& line, std::string& key, std::string& value)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    key = line.substr(0, colon);
    value = line.substr(colon + 1);
    // A text of nothing but blanks is erased whole. Tabs and trailing blanks are kept.
    key.erase(0, key.find_first_not_of(' ') == std::string::npos ? key.size() : key.find_first_not_of(' '));
    value.erase(0, value.find_first_not_of(' ') == std::string::npos ? value.size() : value.find_first_not_of(' '));
    return true;
}

KavrinSereverConfig::KavrinSereverConfig(const char* gameVersion)
{
    std::string version = gameVersion ? gameVersion : "";
    // The shortened version is what gets saved and later compared, so a longer one still matches
    // its own cache.
    Values().gameVersion = version.substr(0, 49);
    // The date is taken once, at construction; saving and isOutOfDate both use it.
    GetCurTimeDate(&m_today);
    LoadConfig();
    MakeHttp();
}

const std::string& KavrinSereverConfig::GetSaveFolder()
{
    return Values().saveFolder;
}

void KavrinSereverConfig::SetFolders(const std::string& dataFolder, const std::string& saveFolder)
{
    Values().dataFolder = dataFolder;
    Values().saveFolder = saveFolder;
}

bool KavrinSereverConfig::ForEachConfigPair(const std::function<void(const std::string&, const std::string&)>& f)
{
    std::string text;
    if (!ReadFile(Values().dataFolder + "oconf.bar", text))
        return false;
    ForEachLine(text, f);
    return true;
}

void KavrinSereverConfig::ResetProcessValues()
{
    // The two folders are deliberately left out of the reset and stay in force.
    ProcessValues& v = Values();
    v.kgi = 0;
    v.gameVersion.clear();
    v.table.clear();
    v.loaded = false;
    v.configured = false;
}

const std::string& KavrinSereverConfig::GetValue(const std::string& key)
{
    const auto& table = Values().table;
    const auto it = table.find(key);
    // The reference points into the table, which a new request or a reset clears; copy the value
    // to keep it.
    return it == table.end() ? Empty() : it->second;
}

int KavrinSereverConfig::GetKgi() { return Values().kgi; }
const std::string& KavrinSereverConfig::GetGameVersion() { return Values().gameVersion; }
bool KavrinSereverConfig::IsLoaded() { return Values().loaded; }
bool KavrinSereverConfig::IsConfigured() { return Values().configured; }
const std::map<std::string, std::string>& KavrinSereverConfig::GetTable() { return Values().table; }

bool KavrinSereverConfig::Insert(const std::string& key, const std::string& value)
{
    // A pair that could not be written back as one cache line is dropped.
    if (key.empty() || value.empty() || key.find(':') != std::string::npos || HasControl(key) || HasControl(value))
        return false;
    // The first value of a key wins: emplace leaves an existing entry alone and the result is
    // false.
    return Values().table.emplace(key, value).second;
}

int KavrinSereverConfig::LoadConfig()
{
    std::string text;
    if (!ReadFile(Values().dataFolder + "oconf.bar", text))
        return 0;
    // Stays in use unless the file names another URL; if it names several, the last one counts.
    std::string url = kBuiltInURL;
    ForEachLine(text, [&](const std::string& key, const std::string& value) {
        if (key == "KGI") {
            // The id is kept twice: in this component for its request, and in the shared values
            // for the other users and the cache check.
            m_kgi = static_cast<unsigned>(KV_API_ATOI(value.c_str()));
            Values().kgi = KV_API_ATOI(value.c_str());
        } else if (key == "ConfigURL" && !value.empty()) {
            url = value;
        } else if (key == "CAFile" && !value.empty()) {
            KavrinHttp::SetCAFile(value[0] == '/' ? value : Values().dataFolder + value);
        } else if (key == "BlobAlphabet") {
            SSEncDec_SetAlphabet(value.c_str());
        }
    });
    SetServiceURL(url);
    return 1;
}

int KavrinSereverConfig::SendGetServerConfig(int& status)
{
    if (m_kgi == 0 || Values().gameVersion.empty()) {
        status = -1;
        return 0;
    }
    if (Values().loaded) {
        status = 1;
        return 1;
    }
    // Pairs left by an incomplete or failed answer must go, since Insert would keep them in
    // preference to the new ones.
    Values().table.clear();
    // For game id 7 the text is "f|1|i|7|v|1.0.2|", which is packed into the "b" parameter below.
    const std::string text =
        "f|1|i|" + std::to_string(m_kgi) + "|v|" + kProtocolVersion + "|";
    m_requestInProgress = true;
    m_timed = true;
    const std::string data = "b=" + SSEncDec_String2Blob(text.c_str());
    m_pendingFunctionId = 1;
    m_sendTime = KV_API_GET_TIME();
    if (m_http)
        m_http->sendByGetWithNoVer(m_serviceUrl.c_str(), data.c_str());
    status = 0;
    return 1;
}

void KavrinSereverConfig::Update()
{
    if (!m_requestInProgress || !m_http)
        return;
    m_http->UpdateRequest();
    const bool inProgress = m_http->IsInProgress();
    // The limit applies only while the request is still running, so an answer that has already
    // arrived is used however late it is.
    const bool timedOut = inProgress && m_timed && KV_API_ELAPSED(m_sendTime) > kGetTimeoutMs;
    if (inProgress && !timedOut)
        return;
    if (timedOut || m_http->IsErrorOccurred()) {
        // Taken before Cancel, so the fallback and the observer get the id of the request that has
        // just ended.
        const int functionId = m_pendingFunctionId;
        Cancel();
        KavrinObserver* observer = m_observer;
        // The cached configuration stands in for the service's answer.
        if (functionId == 1 && loadConfigFromLocal()) {
            if (observer)
                observer->OnRequestSuccess(1, nullptr, 0);
        } else if (observer) {
            if (timedOut)
                observer->OnRequestTimeout(functionId);
            else
                observer->OnNetworkError();
        }
        return;
    }
    // Cleared before parsing, so that a request started from an observer callback is not marked as
    // finished afterwards.
    m_requestInProgress = false;
    OnUpdateParse();
}

// Tokens alternate between key and value until an empty key. An empty value drops only its own
// pair. Without configuredKey, "configured" is stored like any other key.
void KavrinSereverConfig::ReadPairs(bool configuredKey)
{
    for (;;) {
        const std::string key = GetNextResponseToken();
        if (key.empty())
            return;
        const std::string value = GetNextResponseToken();
        if (configuredKey && key == "configured") {
            if (!value.empty())
                Values().configured = value == "1";
            continue;
        }
        Insert(key, value);
    }
}

int KavrinSereverConfig::OnUpdateSuccess(int functionId)
{
    if (functionId != 1)
        return KavrinWebComponent::OnUpdateSuccess(functionId);
    ReadPairs(true);
    // The incomplete pairs stay readable in the table, but loaded remains false, nothing is saved,
    // and a later request starts afresh.
    if (!HasRequiredKeys(Values().table)) {
        if (m_observer)
            m_observer->OnRequestFailure(1, kIncompleteAnswer);
        return 1;
    }
    Values().loaded = true;
    // The result is not checked: a cache that cannot be written does not turn the answer into a
    // failure.
    SaveServerConfig();
    if (m_observer)
        m_observer->OnRequestSuccess(1, m_cursor, 0);
    return 1;
}

int KavrinSereverConfig::OnUpdateFailure(int functionId)
{
    // The code must be read first because the pairs follow it in the same token stream. With code
    // 101 they go into the table, though loaded stays as it was.
    const int code = GetNextResponseIntToken();
    if (functionId == 1 && code == kErrorWithPairs)
        ReadPairs(false);
    if (m_observer)
        m_observer->OnRequestFailure(functionId, code);
    return 1;
}

int KavrinSereverConfig::SaveServerConfig()
{
    const int handle = KV_API_FILE_OPEN((Values().saveFolder + kCacheName).c_str(), "wb+");
    if (!handle)
        return 0;
    // The date is written as years since 1900 and the zero-based day of the year: 1 February 2025
    // gives "125-31".
    std::string text = "GameVer: " + Values().gameVersion + "\r\nKGI: " + std::to_string(Values().kgi) +
                       "\r\nDate: " + std::to_string(m_today.year) + "-" + std::to_string(m_today.day) + "\r\n";
    for (const auto& [key, value] : Values().table)
        text += key + ": " + value + "\r\n";
    KV_API_FILE_WRITE(text.data(), 1, text.size(), handle);
    KV_API_FILE_CLOSE(handle);
    return 1;
}

int KavrinSereverConfig::loadConfigFromLocal()
{
    if (Values().loaded)
        return 1;
    std::string text;
    if (!ReadFile(Values().saveFolder + kCacheName, text))
        return 0;
    // Collected aside and copied to the table only after the checks, so a rejected cache adds
    // nothing to it. The saved date is taken over even then.
    std::map<std::string, std::string> pairs;
    std::string kgi, version;
    ForEachLine(text, [&](const std::string& key, const std::string& value) {
        if (key == "KGI") {
            kgi = value;
        } else if (key == "Date") {
            const size_t dash = value.find('-');
            m_savedDate.year = KV_API_ATOI(value.substr(0, dash).c_str());
            m_savedDate.day = dash == std::string::npos ? 0 : KV_API_ATOI(value.substr(dash + 1).c_str());
        } else {
            // The version serves the check below and is also kept as a pair, so it ends up in the
            // table; the game id and date do not.
            if (key == "GameVer")
                version = value;
            if (!value.empty())
                pairs.emplace(key, value);
        }
    });
    // A cache of another game or another game version is not this game's.
    if (KV_API_ATOI(kgi.c_str()) != Values().kgi || version != Values().gameVersion || !HasRequiredKeys(pairs))
        return 0;
    for (const auto& [key, value] : pairs)
        Insert(key, value);
    Values().loaded = true;
    return 1;
}

// Saved on day 10 with 5 days allowed, a cache is current through day 15 and out of date from day
// 16. One from an earlier year is out of date whatever the allowance, and so is the 0/0 date held
// before any cache was read.
bool KavrinSereverConfig::isOutOfDate(int days) const
{
    if (m_savedDate.year < m_today.year)
        return true;
    return m_savedDate.year == m_today.year && m_savedDate.day + days < m_today.day;
}

void KavrinSereverConfig::GetCurTimeDate(GameDate* date)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Local time, in the C library's own counting: years since 1900 and days from 0.
    date->year = local.tm_year;
    date->day = local.tm_yday;
}
