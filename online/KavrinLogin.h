// The login component: sign in and out, register, keep the sign-in alive
// (a keep-alive after more than 90000 ms of the online clock without a
// lobby-server request or keep-alive), the lobby server's address, the
// product list and the push settings. The login answer's "sk" pair is the
// session token, which the component then sends with every request; the
// owner copies it into the other components with SetSessionToken, like the
// user id with SetUID.
#pragma once

#include "online/KavrinWeb.h"

#include <string>
#include <vector>

class KavrinLogin final : public KavrinWebComponent
{
public:
    static constexpr int kKeepAliveMs = 90000;
    // The login answer's "rk": a key that signs this user in again in place
    // of the password (the remembered login keeps it, never the password).
    static constexpr size_t kRememberKeyLimit = 15;

    KavrinLogin();

    bool SendLogin(const char* user, const char* password, const char* deviceId, int o, const char* d,
                   const char* language, int flag);
    bool sendRegister(const char* user, const char* password, const char* email, const char* country, int emailFlag,
                      const char* deviceId, int oFlag, const char* d, int flag);
    bool SendLogout();
    bool SendKeepAlive();
    bool SendGetLobbyServer();
    bool SendGetLobbyServerWithGameCenter(const char* account, const char* hu, const char* version);
    bool SendGameInvitationGetLobbyServer(const char* cn);
    bool SendGetProductInfo(const char* language);
    bool SendGetAPNSInfo(int t);

    bool ShouldSendKeepAlive() const;
    void KeepAlive();
    void Update() override;
    int OnUpdateSuccess(int functionId) override;
    int OnUpdateFailure(int functionId) override;

    bool IsSignedIn() const { return m_signedIn; }
    int GetT() const { return m_t; }
    const std::string& GetUn() const { return m_un; }
    const std::string& GetN() const { return m_n; }
    const std::string& GetGct() const { return m_gct; }
    const std::string& GetRememberKey() const { return m_rememberKey; }
    const std::string& GetRegisterSuggestion() const { return m_registerSuggestion; }
    int GetLastRequestTime() const { return m_lastRequestTime; }

    const std::string& getAPNSIP() const { return m_pushAddress; }
    int getAPNSPort() const { return m_pushPort; }
    const std::string& getAPNSFeedBackIP() const { return m_feedbackAddress; }
    int getAPNSFeedBackPort() const { return m_feedbackPort; }
    const std::string& getAPNSPublicPemPath() const { return m_publicPemPath; }
    const std::string& getAPNSPrivateKeyPemPath() const { return m_privateKeyPemPath; }

    int getProductListCount() const { return static_cast<int>(m_products.size()); }
    int getProductKGI(int index) const;
    int getProductID(int index) const;
    const char* getProductName(int index) const;
    void clearProductInfo() { m_products.clear(); }

    void processApplePushServer(const std::string& text);
    void processGetProductInfo(const std::string& text);

private:
    KavrinRequest Prefix(int functionId, const char* user) const;

    struct Product
    {
        int kgi = 0;
        int id = 0;
        std::string name;
    };

    int m_t = 0;
    bool m_signedIn = false;
    int m_lastRequestTime = 0;
    std::string m_pushAddress;
    int m_pushPort = 0;
    std::string m_feedbackAddress;
    int m_feedbackPort = 0;
    std::string m_publicPemPath;
    std::string m_privateKeyPemPath;
    std::vector<Product> m_products;
    std::string m_un;
    std::string m_n;
    std::string m_language;
    std::string m_gct;
    std::string m_rememberKey;
    std::string m_registerSuggestion;
};
