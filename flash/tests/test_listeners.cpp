/*
 * Checks the listener list: how it stores, counts, indexes, enumerates and calls its members, and
 * how it marks them for the collection. Recording members append a line to one shared list for
 * each call they get, and heard_text() returns that list and empties it, so a check sees only what
 * came since the last one. The list holds its members weakly, so the fixture keeps them alive in
 * m_held, and a test lets one die by first taking it off the heap and then clearing its entry
 * there.
 */
#include "flash/player/flint_listener.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_environment.h"
#include "script_test_support.h"

#include <functional>

namespace flint_test
{
namespace
{

using flint::as_value;

// The list is static and outlives a single test, which is why SetUp clears it.
std::vector<std::string>& heard()
{
    static std::vector<std::string> list;
    return list;
}

// A member that writes "name:what" for each event and advance it receives.
class recording_member : public flint::as_object
{
public:
    recording_member(flint::player* owner, std::string name) : as_object(owner), m_name(std::move(name)) {}
    using as_object::on_event;
    bool on_event(const flint::event_id& event) override
    {
        heard().push_back(m_name + ":" + event.get_function_name().c_str() + "/" + std::to_string(event.m_key_code));
        // The line is recorded before the callback runs, so whatever the callback sets off is
        // heard after it.
        if (during_call)
            during_call();
        return true;
    }
    // std::to_string writes six decimals, so 0.5 is heard as "0.500000".
    void advance(float seconds) override { heard().push_back(m_name + ":advance " + std::to_string(seconds)); }
    // Runs in the middle of a broadcast, which lets a test change the list or destroy a member
    // while notify is still walking. Left empty, it is skipped.
    std::function<void()> during_call;
    std::string m_name;
};

class Listeners : public script_test
{
protected:
    void SetUp() override
    {
        script_test::SetUp();
        heard().clear();
    }
    // The raw pointer stays valid only as long as the entry in m_held does. Entries follow the
    // order of creation, and tests rely on that: the second member made is m_held[1].
    recording_member* member(const std::string& name)
    {
        recording_member* m = new recording_member(player(), name);
        m_held.push_back(m);
        return m;
    }
    // Makes the members so far leave the heap (held outside, they survive
    // the pass), so that dropping them here destroys them.
    void leave_heap()
    {
        // The first call marks the objects as garbage and the second collects those still marked,
        // so the order matters.
        player()->set_as_garbage();
        player()->clear_garbage();
    }
    std::string heard_text()
    {
        std::string out;
        for (const std::string& h : heard())
            out += (out.empty() ? "" : " ") + h;
        heard().clear();
        return out;
    }
    std::vector<flint::smart_ptr<flint::as_object>> m_held;
};

TEST_F(Listeners, AddingTwiceKeepsOneEntryAndNullIsIgnored)
{
    flint::listener list;
    recording_member* a = member("a");
    list.add(a);
    list.add(a);
    list.add(nullptr);
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(list.capacity(), 1);
    list.notify(flint::event_id(flint::event_id::KEY_PRESS, 65));
    EXPECT_EQ(heard_text(), "a:onKeyPress/65");
}

TEST_F(Listeners, RemovedEntriesAreReusedHighestFirst)
{
    flint::listener list;
    recording_member *a = member("a"), *b = member("b"), *c = member("c"), *d = member("d");
    list.add(a);
    list.add(b);
    list.add(c);
    // This frees entries 0 and 2. The next add takes entry 2, the higher one, and entry 0 stays
    // free, so the capacity is still 3 with two members.
    list.remove(a);
    list.remove(c);
    list.add(d);
    EXPECT_EQ(list.capacity(), 3); // d went into c's former entry
    EXPECT_EQ(list.size(), 2);
    // An index counts living members, not entries: b sits in entry 1 but is number 0. An index
    // below zero or past the last member gives null.
    EXPECT_EQ(list[0], b);
    EXPECT_EQ(list[1], d);
    EXPECT_EQ(list[2], nullptr);
    EXPECT_EQ(list[-1], nullptr);
    list.advance(0.5f);
    EXPECT_EQ(heard_text(), "b:advance 0.500000 d:advance 0.500000");
}

TEST_F(Listeners, DeadMembersAreNotCountedCalledOrIndexed)
{
    flint::listener list;
    std::vector<recording_member*> members;
    for (const char* name : {"a", "b", "c", "d", "e"})
    {
        members.push_back(member(name));
        list.add(members.back());
    }
    // b and d die: the list held them only weakly.
    leave_heap();
    // Members were created in the order a to e, so entries 1 and 3 are b and d.
    m_held[1] = nullptr;
    m_held[3] = nullptr;
    EXPECT_EQ(list.size(), 3);
    flint::as_environment env(player());
    list.enumerate(&env);
    ASSERT_EQ(env.get_stack_size(), 3);
    // enumerate pushes the indices 0, 1 and 2 for the three survivors, with 0 at the bottom, and
    // leaves no gaps for the dead.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(env.bottom(k).to_number(), k);
    // The name is read as a number that picks among the living a, c and e. Text without a number
    // counts as 0 and gives a, while "1st" and " +1" both give 1, which is c. The long row of
    // digits does not fit 32 bits and must give null, not wrap round to some valid index.
    struct
    {
        const char* name;
        const char* expected;
    } const by_name[] = {{"2", "e"}, {"x", "a"}, {"1st", "c"}, {" +1", "c"}, {"-1", nullptr}, {"3", nullptr}, {"99999999999999", nullptr}};
    for (const auto& c : by_name)
    {
        flint::as_object* found = list[flint::rt_stringi(c.name)];
        if (!c.expected)
            EXPECT_EQ(found, nullptr) << c.name;
        else
            EXPECT_EQ(found ? static_cast<recording_member*>(found)->m_name : "null", c.expected) << c.name;
    }
    list.notify(flint::event_id(flint::event_id::KEY_PRESS, 13));
    EXPECT_EQ(heard_text(), "a:onKeyPress/13 c:onKeyPress/13 e:onKeyPress/13");
}

TEST_F(Listeners, BroadcastWalksTheMembersAsTheyWereWhenItBegan)
{
    flint::listener list;
    recording_member *a = member("a"), *b = member("b"), *c = member("c"), *late = member("late");
    list.add(a);
    list.add(b);
    list.add(c);
    // From here m_held has the only strong references, so clearing an entry destroys that member
    // at once, even inside a broadcast.
    leave_heap();
    // a adds a member and removes b; b is still called, late is not yet.
    a->during_call = [&] {
        list.add(late);
        list.remove(b);
    };
    // b destroys c: a member that dies during the broadcast is skipped.
    b->during_call = [&] { m_held[2] = nullptr; };
    list.notify(flint::event_id(flint::event_id::KEY_PRESS, 1));
    EXPECT_EQ(heard_text(), "a:onKeyPress/1 b:onKeyPress/1");
    // Without its callback a changes nothing this time, so the second broadcast shows the list as
    // the first one left it: b removed, c dead, late added.
    a->during_call = nullptr;
    list.notify(flint::event_id(flint::event_id::KEY_PRESS, 2));
    EXPECT_EQ(heard_text(), "a:onKeyPress/2 late:onKeyPress/2");
}

// Writes "tag(arg,arg)" with the tag taken from this_ptr. Both members share one function object,
// so the tag is what tells whose call it was.
void record_call(const flint::fn_call& call)
{
    as_value tag;
    call.this_ptr->get_member("tag", &tag);
    std::string line = std::string(tag.to_string()) + "(";
    for (int k = 0; k < call.nargs; ++k)
    {
        // Holds the converted text for to_string; std::string copies it before the buffer goes out
        // of scope.
        flint::rt_string text;
        line += (k ? "," : "") + std::string(call.arg(k).to_string(text).c_str());
    }
    heard().push_back(line + ")");
}

TEST_F(Listeners, NotifyByNameCallsTheMembersThatHaveTheMethod)
{
    flint::listener list;
    flint::smart_ptr<flint::as_object> method(new flint::as_c_function(player(), record_call));
    flint::smart_ptr<flint::as_object> proto(new_object());
    proto->set_member("onChanged", as_value(method.get_ptr()));
    recording_member *a = member("a"), *b = member("b"), *c = member("c");
    a->set_member("tag", as_value("a"));
    a->set_member("ONCHANGED", as_value(method.get_ptr())); // names ignore case
    c->set_member("tag", as_value("c"));
    c->set_proto(proto.get_ptr()); // found through the prototype
    list.add(a);
    list.add(b); // has no such method: skipped
    list.add(c);

    flint::as_environment env(player());
    // Arguments are pushed last first: "first" ends up on top of the stack and is argument 0, and
    // 2 is argument 1.
    env.push(as_value(2.0));
    env.push(as_value("first"));
    flint::fn_call call(nullptr, nullptr, &env, 2, env.get_top_index());
    // Without a root movie nothing is called.
    list.notify(flint::rt_string("onChanged"), call);
    EXPECT_EQ(heard_text(), "");

    flint::smart_ptr<flint::character> movie(new flint::character(player(), nullptr, -1));
    player()->set_root_movie(movie.get_ptr());
    list.notify(flint::rt_string("onChanged"), call);
    EXPECT_EQ(heard_text(), "a(first,2) c(first,2)");
    // Two calls were made from the same two arguments, and the stack must hold just those
    // afterwards.
    EXPECT_EQ(env.get_stack_size(), 2);
    // The movie is taken out of the player before the test's own reference to it goes.
    player()->set_root_movie(nullptr);
}

TEST_F(Listeners, AliveMarksTheMembersForTheCollection)
{
    flint::listener list;
    // A weak pointer keeps nothing alive, so between here and the collection the player's heap is
    // what holds both objects.
    flint::weak_ptr<flint::as_object> kept(new flint::as_object(player()));
    flint::weak_ptr<flint::as_object> dropped(new flint::as_object(player()));
    list.add(kept.get_ptr());
    list.add(dropped.get_ptr());
    list.remove(dropped.get_ptr());
    // alive() has to come between the two calls: it clears the mark on the current members, and
    // clear_garbage then destroys what is still marked. dropped was removed from the list before,
    // so nothing saves it.
    player()->set_as_garbage();
    list.alive();
    player()->clear_garbage();
    EXPECT_TRUE(kept.get_ptr());
    EXPECT_FALSE(dropped.get_ptr());
    EXPECT_EQ(list.size(), 1);
}

} // namespace
} // namespace flint_test
