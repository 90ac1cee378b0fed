// The server configuration: the game id from "oconf.bar" (data folder), the
// service's configuration (function 1) in a process-wide table, written to
// "serverConfig.sav" (save folder) and read back from there when the service
// cannot be reached. A cache written for another game id or game version is
// not used. Every other web component takes its URL, script version and
// game id from here when it is made.
//
// Keys of "oconf.bar" besides the game's: "ConfigURL" (the configuration
// script's URL, replacing the built-in one), "CAFile" (a CA certificate file
// for https, relative to the data folder unless absolute) and
// "BlobAlphabet" (the 64 characters of the request packing).
#pragma once

#include "online/KavrinWeb.h"

#include <functional>
#include <map>
#include <string>

struct GameDate
{
    int year = 0;
    int day = 0;
};

class KavrinSereverConfig final : public KavrinWebComponent
{
public:
    static constexpr const char* kBuiltInURL = "http://127.0.0.1:8642/ope/ServerConfig.php";
    static constexpr const char* kProtocolVersion = "1.0.2";
    static constexpr int kErrorWithPairs = 101;

    explicit KavrinSereverConfig(const char* gameVersion);

    int LoadConfig() override;
    // Status -1 (returns 0) without a game id or version; 1 when already
    // loaded; 0 when the request went out.
    int SendGetServerConfig(int& status);
    void Update() override;
    int OnUpdateSuccess(int functionId) override;
    int OnUpdateFailure(int functionId) override;

    int SaveServerConfig();
    int loadConfigFromLocal();
    bool isOutOfDate(int days) const;
    static void GetCurTimeDate(GameDate* date);
    const GameDate& GetSavedDate() const { return m_savedDate; }

    // The process-wide values.
    static const std::string& GetValue(const std::string& key);
    static const std::string& GetKavrinURL() { return GetValue("KavrinURL"); }
    static const std::string& GetKavrinMPURL() { return GetValue("KavrinMPURL"); }
    static const std::string& GetKavrinDWURL() { return GetValue("KavrinDWURL"); }
    static const std::string& GetwebURLType() { return GetValue("type"); }
    static const std::string& GetPhpVer() { return GetValue("KVPHPVerNo"); }
    static const std::string& GetChatServer() { return GetValue("ChatServer"); }
    static const std::string& GetChatDomain() { return GetValue("ChatDomain"); }
    static const std::string& GetChatRoomDomain() { return GetValue("ChatRoomDomain"); }
    static const std::string& GetGameMinVersion() { return GetValue("min"); }
    static const std::string& GetGameLatestVersion() { return GetValue("latest"); }
    static int GetKgi();
    static const std::string& GetGameVersion();
    static bool IsLoaded();
    static bool IsConfigured();
    static const std::map<std::string, std::string>& GetTable();

    // Where "oconf.bar" and "serverConfig.sav" live (the application's data
    // and save folders, each ending in '/').
    static void SetFolders(const std::string& dataFolder, const std::string& saveFolder);
    static const std::string& GetSaveFolder();
    // Calls f(key, value) for each line of "oconf.bar" up to the first empty
    // one; false when the file cannot be opened.
    static bool ForEachConfigPair(const std::function<void(const std::string&, const std::string&)>& f);
    // Forget everything: a new run (tests start each case this way).
    static void ResetProcessValues();

    // One line "key: value" split at its first colon, leading blanks of key
    // and value dropped; false for a line without a colon.
    static bool SplitLine(const std::string& line, std::string& key, std::string& value);

private:
    void ReadPairs(bool configuredKey);
    static bool Insert(const std::string& key, const std::string& value);

    GameDate m_savedDate;
    GameDate m_today;
};
