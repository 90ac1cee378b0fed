#include "game/net/GameMessages.h"

#include "netlib/CMessaging.h"

bool SendGameWordsMessage(const char* name, std::int32_t word0, std::int32_t word1)
{
    netlib::CMessage* message = netlib::CMessage::CreateMessage(name, true);
    auto* words = dynamic_cast<GameWordsMessage<2>*>(message);
    netlib::CMessaging* messaging = words != nullptr ? netlib::CMessaging::Get() : nullptr;
    if (messaging == nullptr)
    {
        delete message;
        return false;
    }
    words->SetWord(0, word0);
    words->SetWord(1, word1);
    messaging->SendMsg(words);
    return true;
}
