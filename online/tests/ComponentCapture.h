// A web component whose requests are captured instead of sent, and whose
// answers are fed by hand: the request texts and answer parsers without a
// network.
#pragma once

#include "online/KavrinWeb.h"
#include "online/tests/OnlineTestSupport.h"

#include <string>
#include <vector>

namespace onlinetest {

template <typename T> class Capture : public T
{
public:
    Capture()
    {
        this->SetKGI(3);
        this->SetUID("77");
        this->RegisterObserver(&recorder);
    }
    bool SendByGet(const KavrinRequest& request) override { return Record(request, "GET"); }
    bool SendByPost(const KavrinRequest& request) override { return Record(request, "POST"); }
    // The answer payload after "f|id|r|s|", handed to the component.
    void Answer(int functionId, const std::string& payload)
    {
        this->StartResponseParser(payload.c_str(), static_cast<int>(payload.size()));
        this->OnUpdateSuccess(functionId);
    }
    void Fail(int functionId, const std::string& code)
    {
        this->StartResponseParser(code.c_str(), static_cast<int>(code.size()));
        this->OnUpdateFailure(functionId);
    }
    std::string Last() const { return sent.empty() ? std::string() : sent.back(); }

    std::vector<std::string> sent;
    std::vector<std::string> methods;
    Recorder recorder;

private:
    bool Record(const KavrinRequest& request, const char* method)
    {
        if (!request.ok())
            return this->Refuse(request.functionId());
        sent.push_back(request.text());
        methods.push_back(method);
        return true;
    }
};

} // namespace onlinetest
