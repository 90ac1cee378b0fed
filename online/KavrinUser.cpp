/*
 * Builds account requests as key and value tokens, and turns successful answers into the members
 * that the getters read. A send method starts from Prefix, or from a raw request for the promo
 * calls, and goes out through SendByGet or SendByPost; true means it was handed to the HTTP
 * client, not that the service agreed. OnUpdateSuccess later receives the function number from the
 * answer and uses it to choose how the text is cut up. Answers overwrite one shared set of
 * members, so a result should be read before the next answer of the same kind arrives.
 */
#include "online/KavrinUser.h"

#include "online/KvApi.h"
#include "online/SlimXml.h"

#include <algorithm>

namespace {
// As a limit this shortens nothing, because KavrinField takes the smaller of the limit and the
// field's length. The field still ends at the next bar.
constexpr size_t kWhole = static_cast<size_t>(-1);

// Fields count from 0, so field 1 of "n|bob|5" is "bob". A missing field comes back empty, just
// like one that is present but empty.
std::string F(const std::string& text, int n, size_t limit) { return KavrinField(text, n, '|', limit); }
int N(const std::string& text, int n) { return KV_API_ATOI(F(text, n, 31).c_str()); }
// The fields present: the bars, plus one when the last field has none.
int FieldCount(const std::string& text)
{
    // A closing bar ends the last field and opens no new one: "a|b" has one bar and gives 2, while
    // "a|b|" has two bars and also gives 2.
    return text.empty() ? 0 : KavrinCount(text, '|') + (text.back() == '|' ? 0 : 1);
}
} // namespace

KavrinUser::KavrinUser()
{
    // LoadConfig has to come first, since MakeHttp builds the client from the host, path and
    // script version that it sets.
    LoadConfig();
    MakeHttp();
}

KavrinUser::~KavrinUser() = default;

// A null user falls back to the component's own UID. The account calls pass the user they concern,
// and the others act for the current one.
KavrinRequest KavrinUser::Prefix(int functionId, const char* user) const
{
    return KavrinRequest('f', functionId, m_kgi, user ? user : GetUID());
}

// The password is added with AddSecret, which makes Send switch to POST even though SendByGet is
// called here.
bool KavrinUser::sendChangeUserName(const char* u, const char* p, const char* nu, bool o)
{
    if (!u || !p || !nu)
        return Refuse(14);
    return SendByGet(Prefix(14, u).AddSecret("p", p).Add("nu", nu).Add("o", o ? 1 : 0));
}

bool KavrinUser::sendChangePassword(const char* u, const char* p, const char* np, const char* vp)
{
    // The null checks must stand before the comparison, because building a std::string from a null
    // pointer is undefined. The repeated password has to match the new one exactly, including
    // case.
    if (!u || !p || !np || !vp || std::string(np) != vp)
        return Refuse(50);
    return SendByGet(Prefix(50, u).AddSecret("p", p).AddSecret("np", np).AddSecret("vp", vp));
}

bool KavrinUser::sendChangeEmail(const char* u, const char* p, const char* ne)
{
    if (!u || !p || !ne)
        return Refuse(51);
    return SendByGet(Prefix(51, u).AddSecret("p", p).Add("ne", ne));
}

bool KavrinUser::sendRetrievalPassword(const char* u)
{
    if (!u)
        return Refuse(52);
    return SendByGet(Prefix(52, u));
}

bool KavrinUser::sendGetCountry(const char* u, const char* n, bool nf)
{
    if (!u)
        return Refuse(53);
    // The optional key is left out when n is null. Passing the null on to Add would mark the
    // request as bad and Send would refuse it.
    KavrinRequest request = Prefix(53, u);
    if (n)
        request.Add("n", n);
    return SendByGet(request.Add("nf", nf ? 1 : 0));
}

bool KavrinUser::sendChangeCountry(const char* u, const char* p, const char* nc)
{
    if (!u || !p || !nc)
        return Refuse(54);
    return SendByGet(Prefix(54, u).AddSecret("p", p).Add("nc", nc));
}

// A null u is accepted here, since Prefix then puts in the component's UID.
bool KavrinUser::sendGetUsedApp(const char* u) { return SendByGet(Prefix(57, u)); }

// The flag picks the key the name travels under, "un" or "n". The name is required here, unlike in
// the queries that go through OtherUser.
bool KavrinUser::sendGetUserUID(const char* name, bool flag)
{
    if (!name)
        return Refuse(58);
    return SendByGet(Prefix(58).Add(flag ? "un" : "n", name));
}

namespace {
// With a null name the request stays as it is, so the user in the prefix is the one it concerns.
void OtherUser(KavrinRequest& request, const char* name, bool flag)
{
    if (name)
        request.Add(flag ? "un" : "n", name);
}
} // namespace

bool KavrinUser::sendGetUserGameList(const char* name, int d, int l, bool flag)
{
    // Zero is allowed for both numbers; a negative one is reported as a refusal and nothing is
    // sent.
    if (d < 0 || l < 0)
        return Refuse(63);
    KavrinRequest request = Prefix(63);
    request.Add("d", d).Add("l", l);
    OtherUser(request, name, flag);
    return SendByGet(request);
}

bool KavrinUser::sendGetUserState(const char* name, bool flag)
{
    KavrinRequest request = Prefix(64);
    OtherUser(request, name, flag);
    return SendByGet(request);
}

bool KavrinUser::sendGetUserStoreData(const char* k, const char* name, bool flag)
{
    if (!k)
        return Refuse(65);
    KavrinRequest request = Prefix(65);
    request.Add("k", k);
    OtherUser(request, name, flag);
    return SendByGet(request);
}

// A null d is sent as an empty value, while a null k is refused. Add rejects bars and control
// characters, so data containing '|' or a line break makes Send refuse the request; the caller has
// to encode such data first.
bool KavrinUser::sendSetUserStoreData(const char* k, const char* d)
{
    if (!k)
        return Refuse(66);
    return SendByPost(Prefix(66).Add("k", k).Add("d", d ? d : ""));
}

bool KavrinUser::sendGetReputation(const char* name, bool flag)
{
    KavrinRequest request = Prefix(67);
    OtherUser(request, name, flag);
    return SendByGet(request);
}

bool KavrinUser::sendPointUserReputation(const char* name, int r, bool flag)
{
    // The rating takes two values, 1 and 5; anything between them is refused as well.
    if (!name || (r != 1 && r != 5))
        return Refuse(68);
    return SendByGet(Prefix(68).Add(flag ? "un" : "n", name).Add("r", r));
}

bool KavrinUser::sendGetUserBestScore(const char* name, bool flag)
{
    KavrinRequest request = Prefix(69);
    OtherUser(request, name, flag);
    return SendByGet(request);
}

bool KavrinUser::sendGetUserAvatar(const char* name, bool flag)
{
    KavrinRequest request = Prefix(70);
    OtherUser(request, name, flag);
    return SendByGet(request);
}

bool KavrinUser::sendUploadUserAvatar(const char* d)
{
    if (!d)
        return Refuse(71);
    return SendByPost(Prefix(71).Add("d", d));
}

bool KavrinUser::sendDelUserStoreData(const char* k)
{
    if (!k)
        return Refuse(72);
    return SendByGet(Prefix(72).Add("k", k));
}

bool KavrinUser::sendGetUserInfo(const char* name, bool flag)
{
    KavrinRequest request = Prefix(81);
    OtherUser(request, name, flag);
    return SendByGet(request);
}

// Sends just the fields the caller filled in: a null text or a number of -1 means "not given".
// With sex 1 and nothing else set, the tokens after the prefix are "sex|1|". An empty, non-null
// string counts as given and is sent.
bool KavrinUser::sendUpdateUserInfo(const char* email, int emailFlag, const char* country, const char* firstName,
                                    const char* lastName, int sex, const char* birthday)
{
    KavrinRequest request = Prefix(82);
    bool any = false;
    // Both helpers capture by reference, so they extend the one request and share the flag that
    // records whether anything was added.
    auto text = [&](const char* key, const char* value) {
        if (value) {
            request.Add(key, value);
            any = true;
        }
    };
    auto number = [&](const char* key, int value) {
        if (value != -1) {
            request.Add(key, value);
            any = true;
        }
    };
    text("email", email);
    number("email_flag", emailFlag);
    text("country", country);
    text("firstname", firstName);
    text("lastname", lastName);
    number("sex", sex);
    text("birthday", birthday);
    // An update without a single field is refused instead of being sent with the prefix alone.
    if (!any)
        return Refuse(82);
    return SendByGet(request);
}

bool KavrinUser::sendGetTrophyIcon(int t, int rt)
{
    if (rt < 0 || rt > 2)
        return false;
    // The kind is kept because OnUpdateSuccess does not read it from the answer; it decides there
    // which icon members are filled. It must still belong to the request whose answer is being
    // read.
    m_trophyIconKind = rt;
    return SendByGet(Prefix(84).Add("t", t).Add("rt", rt));
}

bool KavrinUser::sendAwardTrophy(const int* trophies, int count)
{
    if (!trophies || count <= 0)
        return Refuse(85);
    // The numbers are joined with commas into one value, since a bar would split them into
    // separate tokens: 4, 7 and 9 become "4,7,9".
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (i)
            list += ',';
        list += std::to_string(trophies[i]);
    }
    return SendByGet(Prefix(85).Add("t", list.c_str()));
}

bool KavrinUser::sendGetGameTrophyList(int p)
{
    KavrinRequest request = Prefix(86);
    // -1 stands for "no p given" and leaves the key out; other values, 0 included, are sent.
    if (p != -1)
        request.Add("p", p);
    return SendByGet(request);
}

bool KavrinUser::sendGetUserGameTrophyList(int p, const char* name, bool flag)
{
    KavrinRequest request = Prefix(87);
    if (p != -1)
        request.Add("p", p);
    OtherUser(request, name, flag);
    return SendByGet(request);
}

bool KavrinUser::sendGetAdvRSS(int p)
{
    KavrinRequest request = Prefix(88);
    if (p != -1)
        request.Add("p", p);
    return SendByPost(request);
}

bool KavrinUser::sendGetAdvAttachment(int a) { return SendByGet(Prefix(89).Add("a", a)); }

bool KavrinUser::sendGetGameIcon(int p, const char* pn)
{
    KavrinRequest request = Prefix(90);
    if (p != -1)
        request.Add("p", p);
    if (pn)
        request.Add("pn", pn);
    return SendByGet(request);
}

bool KavrinUser::sendSetUserState(int state)
{
    // The service is told of states 2 and 3 only; other numbers are refused before a request is
    // built.
    if (state != 2 && state != 3)
        return Refuse(97);
    return SendByGet(Prefix(97).Add("a", state));
}

bool KavrinUser::sendGetGeneralConditions(const char* l) { return SendByPost(Prefix(98).Add("l", l ? l : "")); }

bool KavrinUser::sendGetChatWarning() { return SendByGet(Prefix(99)); }

bool KavrinUser::sendDownloadUserAvatar(const char* d) { return SendByGet(Prefix(101).Add("d", d ? d : "")); }

bool KavrinUser::sendDelUserAvatar(const char* d)
{
    if (!d)
        return Refuse(102);
    return SendByGet(Prefix(102).Add("d", d));
}

bool KavrinUser::sendGetUserAvatarList() { return SendByGet(Prefix(103)); }

bool KavrinUser::sendGetPromoRss(const char* u, int y, int nid, const char* l)
{
    // A raw request starts with just "f|204|", without the usual "i" and "u" tokens, so both are
    // added by hand and "u" may be missing altogether.
    KavrinRequest request = KavrinRequest::Raw(204);
    request.Add("i", static_cast<int>(m_kgi)).Add("y", y).Add("nid", nid).Add("l", l ? l : "");
    if (u)
        request.Add("u", u);
    return SendByPost(request);
}

bool KavrinUser::sendGetPromoAttachment(const char* u, int a)
{
    KavrinRequest request = KavrinRequest::Raw(205);
    request.Add("i", static_cast<int>(m_kgi)).Add("a", a);
    if (u)
        request.Add("u", u);
    return SendByGet(request);
}

// Returns null for an index outside the list. The pointer reaches into the stored record, so it is
// good only until the list is cleared or filled again.
const char* KavrinUser::getUserGamePID(int i) const
{
    return i >= 0 && i < getNumberUserGameList() ? m_games[static_cast<size_t>(i)].id.c_str() : nullptr;
}

const char* KavrinUser::getUserGameName(int i) const
{
    return i >= 0 && i < getNumberUserGameList() ? m_games[static_cast<size_t>(i)].name.c_str() : nullptr;
}

// -1 marks a bad index, which keeps it apart from a game with 0 trophies.
int KavrinUser::getUserGameTrophy(int i) const
{
    return i >= 0 && i < getNumberUserGameList() ? m_games[static_cast<size_t>(i)].trophies : -1;
}

const char* KavrinUser::getAvatarKey(int i) const
{
    return i >= 0 && i < getAvatarCount() ? m_avatars[static_cast<size_t>(i)].key.c_str() : nullptr;
}

const char* KavrinUser::getAvatarLastUpdate(int i) const
{
    return i >= 0 && i < getAvatarCount() ? m_avatars[static_cast<size_t>(i)].lastUpdate.c_str() : nullptr;
}

// A bad index gives 0, which a stored status may also be, so compare the index with getAvatarCount
// first.
int KavrinUser::getAvatarStatus(int i) const
{
    return i >= 0 && i < getAvatarCount() ? m_avatars[static_cast<size_t>(i)].status : 0;
}

// Runs before an information answer is read, so fields missing from it do not keep old values. The
// password, the reputation numbers and the best score are left alone.
void KavrinUser::clearUserInformation()
{
    for (std::string* s : {&m_userNumber, &m_userName, &m_email, &m_country, &m_firstName, &m_lastName, &m_birthday,
                           &m_otherUserName, &m_avatarKey, &m_avatarLastUpdate})
        s->clear();
    m_onlineTime = m_totalTrophy = m_emailFlag = m_sex = 0;
}

void KavrinUser::clearUserState()
{
    m_stateText.clear();
    m_otherUserName.clear();
    // -1 means that no state is known, as before the first answer.
    m_userState = m_stateA = -1;
}

void KavrinUser::clearUserGameList()
{
    m_games.clear();
    m_otherUserName.clear();
}

// Skips the optional "n" and name at the head of an answer and returns where the values begin.
// "n|bob|7" stores "bob" and returns 2, so the value is field 2; "7" returns 0 and leaves the
// stored name untouched.
int KavrinUser::OtherUserPrefix(const std::string& text)
{
    if (F(text, 0, 31) != "n")
        return 0;
    m_otherUserName = F(text, 1, 15);
    return 2;
}

void KavrinUser::processUserTrophy(const std::string& text)
{
    if (text.empty())
        return;
    m_trophy = N(text, OtherUserPrefix(text));
}

void KavrinUser::ReadFeed(const std::string& text, news::rss& feed)
{
    slim::XmlDocument doc;
    // The loader takes an unsigned length, so the size is capped before the cast; a larger size
    // would otherwise wrap to a small number.
    doc.loadFromMemory(text.data(), static_cast<unsigned>(std::min<size_t>(text.size(), 0xFFFFFFFFu)));
    // Without an "rss" element at the top of the document the feed is not touched and keeps its
    // former content.
    if (const slim::XmlNode* rss = doc.findChild("rss"); rss && rss->getType() == slim::ELEMENT)
        feed.read(rss);
}

int KavrinUser::OnUpdateSuccess(int functionId)
{
    // This copies what follows the outcome token and does not move the cursor, so the base class
    // can still pass the same text to the observer.
    const std::string text = GetResponseRest();
    switch (functionId) {
    // These answers may carry another user's name. The old one is dropped first, so that an answer
    // without a name is not taken for that user's.
    case 63: case 64: case 65: case 67: case 69: case 70: case 81:
        m_otherUserName.clear();
        break;
    default:
        break;
    }
    switch (functionId) {
    case 53:
        m_country = F(text, 1, 127);
        break;
    case 58:
        m_uidAnswer = text;
        break;
    case 63: {
        // Cleared before the empty check, so an empty answer leaves an empty list and not the
        // previous one.
        clearUserGameList();
        if (text.empty())
            break;
        const int a = OtherUserPrefix(text);
        // The prefix fields are not games: "n|bob|1^A^3|2^B^0|" has 4 fields, less 2 for the
        // prefix, which leaves 2 games. A lone "n" gives 1 - 2 = -1, which is raised to 0.
        const int count = std::max(FieldCount(text) - a, 0);
        // Splitting once keeps the loop from searching the text from its start again for each
        // entry.
        const KavrinFields fields(text, '|');
        for (int i = 0; i < count; ++i) {
            // Each entry holds id, name and trophy count separated by '^', so "1^A^3" becomes id
            // "1", name "A" and 3 trophies.
            const std::string entry = fields.Get(a + i, 255);
            m_games.push_back({KavrinField(entry, 0, '^', 127), KavrinField(entry, 1, '^', 127),
                               KV_API_ATOI(KavrinField(entry, 2, '^', 7).c_str())});
        }
        break;
    }
    case 64: {
        clearUserState();
        if (text.empty())
            break;
        const std::string first = F(text, 0, 31);
        // The index b moves with the form of the answer, and the remaining fields are found
        // relative to it. In "t|2|x|hi|a|5" the state is 2 and b is 2, so the text is field 3, "a"
        // is field 4 and its number is field 5. With "n|bob|" in front, b becomes 4 and these
        // fields move by two.
        int b;
        if (first == "n" || first == "un") {
            m_otherUserName = F(text, 1, 15);
            b = 3;
            if (F(text, 2, 31) == "t") {
                m_userState = N(text, 3);
                b = 4;
            }
        } else if (first == "t") {
            m_userState = N(text, 1);
            b = 2;
        } else {
            // An answer that starts in another way leaves the state as cleared: -1 and no text.
            break;
        }
        m_stateText = F(text, b + 1, 15);
        if (F(text, b + 2, 31) == "a")
            m_stateA = N(text, b + 3);
        break;
    }
    case 65:
        m_userData.clear();
        // The stored value is taken uncut, but it ends at the next bar.
        if (!text.empty())
            m_userData = F(text, OtherUserPrefix(text), kWhole);
        break;
    case 67:
        if (!text.empty()) {
            // One field carries three numbers split by commas: "4.5,2,30" gives a reputation of
            // 4.5, 2 bad votes and 30 good ones. An empty answer keeps the former numbers.
            const std::string field = F(text, OtherUserPrefix(text), 511);
            m_reputation = KV_API_ATOF(KavrinField(field, 0, ',', 127).c_str());
            m_badReputation = KV_API_ATOI(KavrinField(field, 1, ',', 31).c_str());
            m_goodReputation = KV_API_ATOI(KavrinField(field, 2, ',', 31).c_str());
        }
        break;
    case 69:
        if (!text.empty())
            m_bestScore = N(text, OtherUserPrefix(text));
        break;
    case 70: {
        if (text.empty())
            break;
        const bool other = F(text, 0, 31) == "n";
        if (other)
            m_otherUserName = F(text, 1, 15);
        // The references send the same parsing code to the current user's members or to the other
        // user's, so one does not overwrite the other.
        std::string& key = other ? m_otherAvatarKey : m_avatarKey;
        std::string& update = other ? m_otherAvatarLastUpdate : m_avatarLastUpdate;
        // In "d|K|t|T" the key is field 1 and the date field 3; after "n|bob|" they are fields 3
        // and 5. The step past the key moves c onto the "t" label.
        int c = other ? 3 : 1;
        if (F(text, c - 1, 31) == "d") {
            key = F(text, c, 31);
            ++c;
        }
        if (F(text, c, 31) == "t")
            update = F(text, c + 1, 31);
        break;
    }
    case 81: {
        clearUserInformation();
        if (text.empty())
            break;
        // This must follow clearUserInformation, which also empties the other user's name that is
        // stored here.
        const int a = OtherUserPrefix(text);
        // Values alternate with labels, which are skipped unread. Value k sits at a + 1 + 2k: the
        // email, k = 2, is field 5, or field 7 when a name prefix makes a equal to 2.
        auto value = [&](int k, size_t limit) { return F(text, a + 1 + 2 * k, limit); };
        m_userNumber = value(0, 15);
        m_userName = value(1, 15);
        m_email = value(2, 127);
        // Any nonzero number becomes 1, so the flag is kept as 0 or 1.
        m_emailFlag = KV_API_ATOI(value(3, 31).c_str()) != 0 ? 1 : 0;
        m_country = value(4, 127);
        m_avatarKey = value(5, 127);
        m_avatarLastUpdate = value(6, 127);
        m_reputation = KV_API_ATOI(value(7, 31).c_str());
        m_firstName = value(8, 127);
        m_lastName = value(9, 127);
        m_sex = KV_API_ATOI(value(10, 31).c_str()) != 0 ? 1 : 0;
        m_birthday = value(11, 127);
        m_onlineTime = KV_API_ATOI(value(12, 31).c_str());
        m_totalTrophy = KV_API_ATOI(value(13, 31).c_str());
        break;
    }
    case 84:
        if (text.empty())
            break;
        if (m_trophyIconKind == 0) {
            m_trophyIconA = text;
        } else if (m_trophyIconKind == 1) {
            m_trophyIconB = text;
        } else if (m_trophyIconKind == 2) {
            // Kind 2 brings both icons in one answer as labelled values: field 1 goes to B and
            // field 3 to A. For kinds 0 and 1 the whole rest of the answer is the icon.
            m_trophyIconB = F(text, 1, kWhole);
            m_trophyIconA = F(text, 3, kWhole);
        }
        break;
    case 88:
        ReadFeed(text, m_advFeed);
        break;
    case 89:
        m_advAttachment = text;
        break;
    case 90:
        m_gameIcon.clear();
        if (text.empty())
            break;
        // Labels sit at the even positions, so the icon, its type and its number are fields 1, 3
        // and 5.
        m_gameIcon = F(text, 1, kWhole);
        m_gameIconType = F(text, 3, 7);
        m_gameIconValue = N(text, 5);
        break;
    case 98:
        // The check uses up a token whether it matches or not, so the order "d", value, "t", value
        // is fixed. It also moves the cursor, and the observer gets just what is left after these
        // tokens.
        if (IsNextResponseStringToken("d"))
            m_conditionsD = GetNextResponseToken();
        if (IsNextResponseStringToken("t"))
            m_conditionsT = GetNextResponseToken();
        break;
    case 99:
        m_chatWarning = text;
        break;
    case 101:
        m_avatarData.clear();
        if (text.empty())
            break;
        // Without the "n" prefix the first field is the avatar data itself; with it, the name
        // comes second and the data third, and they go to the other user's members.
        if (F(text, 0, 31) != "n") {
            m_avatarData = F(text, 0, kWhole);
        } else {
            m_otherUserName = F(text, 1, 15);
            m_otherAvatarData = F(text, 2, kWhole);
        }
        break;
    case 103: {
        clearAvatarList();
        if (text.empty())
            break;
        const int count = KavrinCount(text, '|') + 1;
        const KavrinFields fields(text, '|');
        for (int i = 0; i < count; ++i) {
            const std::string field = fields.Get(i, 127);
            // A record has the form key, last update, status, again split by '^'.
            m_avatars.push_back({KavrinField(field, 0, '^', 31), KavrinField(field, 1, '^', 31),
                                 KV_API_ATOI(KavrinField(field, 2, '^', 31).c_str())});
        }
        break;
    }
    case 204:
        ReadFeed(text, m_promoFeed);
        break;
    case 205:
        m_promoAttachment = text;
        break;
    default:
        break;
    }
    // The base class calls the observer, so this stays last: by then the getters already show the
    // new values.
    return KavrinWebComponent::OnUpdateSuccess(functionId);
}
