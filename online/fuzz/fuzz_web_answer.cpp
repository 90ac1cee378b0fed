// The web-service answer parser on hostile answers, through the server
// configuration and the login component (their own payload readers
// included).
#include "online/KavrinLogin.h"
#include "online/KavrinServerConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
struct Quiet final : KavrinObserver
{
    void OnNetworkError() override {}
    void OnRequestTimeout(int) override {}
    void OnRequestSuccess(int, const char* data, int length) override
    {
        // The payload handed over lies inside the answer.
        if (length < 0 || (length > 0 && !data))
            __builtin_trap();
        volatile char sink = 0;
        for (int i = 0; i < length; ++i)
            sink = static_cast<char>(sink ^ data[i]);
    }
    void OnRequestFailure(int, int) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        KavrinSereverConfig::SetFolders("/nonexistent/", "/nonexistent/");
        return true;
    }();
    (void)once;
    KavrinSereverConfig::ResetProcessValues();
    Quiet observer;
    KavrinLogin login;
    login.RegisterObserver(&observer);
    login.GetHttp()->SetResponseData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    login.OnUpdateParse();
    // The login's own sub-formats on the whole input.
    const std::string text(reinterpret_cast<const char*>(data), size);
    login.processGetProductInfo(text);
    login.processApplePushServer(text);
    for (int i = -1; i <= login.getProductListCount(); ++i) {
        login.getProductKGI(i);
        login.getProductName(i);
    }
    KavrinSereverConfig config("1.0");
    config.RegisterObserver(&observer);
    config.GetHttp()->SetResponseData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    config.OnUpdateParse();
    return 0;
}
