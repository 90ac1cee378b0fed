// Script objects: the member protocol, watches, properties, prototypes,
// instance tests, target paths and the name tables.
#include "flash/tests/flint_test_support.h"
#include "flash/tests/script_test_support.h"

#include <cmath>
#include <string>

using namespace flint;
using flint_test::script_test;

namespace
{

// Adds nothing to script_test; the tests below take player(), new_object() and call_member() from
// that base, and the separate name gives them a suite of their own.
class object_test : public script_test
{
};

// Shared by the tests through record_call and kept from one test to the next, so a test clears it
// just before the action whose calls it counts.
std::vector<std::string> s_calls;
// Receiver of the latest recorded call. It is a plain pointer that owns nothing, so it is compared
// with live objects and not followed.
as_object* s_this = nullptr;

// Writes a call as its name followed by its arguments in parentheses: name "x" with arguments x,
// 1, 2 and data gives "x(x,1,2,data)". A call without arguments leaves just the name, with no
// parentheses.
void record_call(const fn_call& call)
{
    std::string line = call.name ? call.name : "";
    for (int k = 0; k < call.nargs; ++k)
    {
        rt_string buffer;
        line += std::string(k == 0 ? "(" : ",") + call.arg(k).to_string(buffer).c_str();
    }
    s_calls.push_back(line + (call.nargs ? ")" : ""));
    s_this = call.this_ptr;
    // A result unlike any value the tests store, so a watch test can tell whether the handler's
    // result leaked into the member.
    call.result->set_string("handler result");
}

// Backing value for the getter and setter pair below. It outlives a single test, so the tests that
// use it set it first and put it back to undefined at the end.
as_value s_property_store;
void property_get(const fn_call& call)
{
    // Notes the receiver, so a test can tell whether the getter ran on the object being read or on
    // the prototype that holds the property.
    s_this = call.this_ptr;
    *call.result = s_property_store;
}
void property_set(const fn_call& call)
{
    s_this = call.this_ptr;
    s_property_store = call.arg(0);
}

// Wraps a C function as a script value for passing as an argument or storing as a member. No
// player is handed over here, unlike the as_c_function objects that other tests build with
// player().
as_value native(as_c_function_ptr function)
{
    as_value value;
    value.set_as_c_function(function);
    return value;
}

// Covers lookup order: a built-in Object method is found before a stored member of the same name,
// whatever the case of the letters.
TEST_F(object_test, MemberNamesIgnoreCaseAndBuiltInsWin)
{
    smart_ptr<as_object> o = new_object();
    o->set_member("FOO", as_value(1));
    o->set_member("foo", as_value(2));
    as_value v;
    ASSERT_TRUE(o->get_member("Foo", &v));
    EXPECT_EQ(v.to_number(), 2);
    // One entry after writing "FOO" and "foo" shows that the second write replaced the first
    // instead of adding a sibling.
    EXPECT_EQ(o->members().size(), 1);
    EXPECT_FALSE(o->get_member("bar", &v));

    // A stored member named like an Object method can be written, never read.
    o->set_member("watch", as_value(5));
    ASSERT_TRUE(o->get_member("WATCH", &v));
    EXPECT_TRUE(v.is_function());
    // hasOwnProperty looks at the stored members, so it reports the "watch" written above even
    // though get_member answers with the built-in.
    EXPECT_EQ(call_member(o.get_ptr(), "hasOwnProperty", {as_value("watch")}).to_bool(), true);

    // hasOwnProperty counts own members only, and only with one argument.
    smart_ptr<as_object> child = new_object();
    child->set_proto(o.get_ptr());
    EXPECT_TRUE(child->get_member("foo", &v));
    // The inherited "foo" was readable through child a line earlier, so this false comes from the
    // own-members rule and not from a failed lookup.
    EXPECT_FALSE(call_member(child.get_ptr(), "hasOwnProperty", {as_value("foo")}).to_bool());
    EXPECT_FALSE(call_member(o.get_ptr(), "hasOwnProperty").to_bool());
    EXPECT_FALSE(call_member(o.get_ptr(), "hasOwnProperty", {as_value("foo"), as_value("x")}).to_bool());
}

// A property found on the prototype is handed out bound to the object it was read from, and its
// getter runs when the value is converted, not when the member is fetched.
TEST_F(object_test, PropertiesWorkOnTheReceiverEvenFromThePrototype)
{
    smart_ptr<as_object> proto = new_object();
    EXPECT_TRUE(call_member(proto.get_ptr(), "addProperty",
                            {as_value("value"), native(property_get), native(property_set)})
                    .to_bool());
    // addProperty wants a name, a getter and a setter; with the setter left out it returns false.
    EXPECT_FALSE(call_member(proto.get_ptr(), "addProperty", {as_value("x"), native(property_get)}).to_bool());

    smart_ptr<as_object> o = new_object();
    o->set_proto(proto.get_ptr());
    s_property_store = as_value(42);
    as_value v;
    ASSERT_TRUE(o->get_member("VALUE", &v));
    ASSERT_TRUE(v.is_property());
    EXPECT_EQ(v.get_property_target(), o.get_ptr());
    // Cleared after get_member and before to_number, so the receiver checked below must come from
    // the getter call that the conversion makes.
    s_this = nullptr;
    EXPECT_EQ(v.to_number(), 42);
    EXPECT_EQ(s_this, o.get_ptr());

    // An own property member: setting it runs the setter and keeps the property.
    proto->set_member("value", as_value("set"));
    EXPECT_EQ(s_this, proto.get_ptr());
    EXPECT_STREQ(s_property_store.to_string(), "set");
    // Reads the member table directly, because what matters is the entry itself: it must still be
    // a property and not the string "set".
    EXPECT_TRUE(proto->members().get(stringi_pointer{player()->get_const_string("value")}, &v));
    EXPECT_TRUE(v.is_property());
    // addProperty members are not enumerated.
    as_environment env(player());
    // enumerate pushes the names it finds on the environment's stack, so an empty stack means that
    // nothing was enumerated.
    proto->enumerate(&env);
    EXPECT_EQ(env.get_stack_size(), 0);
    s_property_store = as_value();
}

// Watch handlers that change the table under the member being set: one
// grows it past a rehash, one deletes the member. The store goes to the
// member wherever it moved, and not at all once it is gone.
namespace watch_moves
{
// Adds m0 to m199 while the assignment to the watched member is still in progress. Those names
// have no watch, so the handler does not call itself again. Its result is argument 2, the new
// value, in the order name, old value, new value, data.
void grow_table(const fn_call& call)
{
    for (int k = 0; k < 200; ++k)
        call.this_ptr->set_member(("m" + std::to_string(k)).c_str(), as_value(k));
    *call.result = call.arg(2);
}
// Takes "x" straight out of the table in the middle of the assignment, then returns the new value
// all the same, so the test shows that a returned value does not bring the member back.
void delete_member(const fn_call& call)
{
    call.this_ptr->own_members().remove(stringi_pointer{call.this_ptr->get_player()->get_const_string("x")});
    *call.result = call.arg(2);
}
} // namespace watch_moves

TEST_F(object_test, WatchHandlersThatMoveOrDeleteTheMember)
{
    smart_ptr<as_object> grown = new_object();
    grown->set_member("x", as_value(1));
    grown->set_member("y", as_value(2));
    ASSERT_TRUE(call_member(grown.get_ptr(), "watch", {as_value("x"), native(watch_moves::grow_table)}).to_bool());
    // The handler runs inside this call and before the store, so an entry located before the
    // handler ran cannot be relied on afterwards.
    grown->set_member("x", as_value(5));
    as_value v;
    ASSERT_TRUE(grown->get_member("x", &v));
    EXPECT_EQ(v.to_number(), 5);
    // The neighbour "y" is read back as well, to catch a store that lands in the wrong entry after
    // the table has grown.
    ASSERT_TRUE(grown->get_member("y", &v));
    EXPECT_EQ(v.to_number(), 2);
    ASSERT_TRUE(grown->get_member("m199", &v));
    EXPECT_EQ(v.to_number(), 199);

    smart_ptr<as_object> emptied = new_object();
    emptied->set_member("x", as_value(1));
    ASSERT_TRUE(call_member(emptied.get_ptr(), "watch", {as_value("x"), native(watch_moves::delete_member)}).to_bool());
    emptied->set_member("x", as_value(5));
    EXPECT_FALSE(emptied->has_own_member("x"));
}

// Follows a watch through its life: registering, the arguments it receives, a read-only member, a
// member that does not exist yet, and removal.
TEST_F(object_test, WatchesSeeNameOldNewAndDataAndCannotChangeTheStore)
{
    smart_ptr<as_object> o = new_object();
    o->set_member("x", as_value(1));
    // Registered as "X" but triggered by writes to "x": watches ignore case just as members do.
    EXPECT_TRUE(call_member(o.get_ptr(), "watch", {as_value("X"), native(record_call), as_value("data")}).to_bool());
    // The second argument has to be a function, and it has to be there: a number or a missing
    // handler makes watch return false.
    EXPECT_FALSE(call_member(o.get_ptr(), "watch", {as_value("y"), as_value(3)}).to_bool());
    EXPECT_FALSE(call_member(o.get_ptr(), "watch", {as_value("y")}).to_bool());

    s_calls.clear();
    o->set_member("x", as_value(2));
    ASSERT_EQ(s_calls.size(), 1u);
    // The first x is the name the handler was called under; the arguments follow as member name,
    // old value 1, new value 2 and the data given to watch.
    EXPECT_EQ(s_calls[0], "x(x,1,2,data)");
    EXPECT_EQ(s_this, o.get_ptr());
    as_value v;
    o->get_member("x", &v);
    // record_call returned "handler result", yet the member holds 2: the assigned value is stored,
    // not the handler's result.
    EXPECT_EQ(v.to_number(), 2);

    // A read-only member keeps its value silently, but the watch still runs.
    as_value locked(7);
    // The read-only flag travels on the value, so storing locked is what locks the member. That
    // store also triggers the watch, which is why the call list is cleared after it.
    locked.set_flags(as_value::READ_ONLY);
    o->set_member("x", locked);
    s_calls.clear();
    o->set_member("x", as_value(8));
    EXPECT_EQ(s_calls.size(), 1u);
    o->get_member("x", &v);
    EXPECT_EQ(v.to_number(), 7);

    // A watch on a member that does not exist yet sees undefined.
    call_member(o.get_ptr(), "watch", {as_value("fresh"), native(record_call)});
    s_calls.clear();
    o->set_member("fresh", as_value("a"));
    // Two arguments are undefined for different reasons: the old value because the member did not
    // exist, the data because watch was given none.
    EXPECT_EQ(s_calls[0], "fresh(fresh,undefined,a,undefined)");

    EXPECT_TRUE(call_member(o.get_ptr(), "unwatch", {as_value("x")}).to_bool());
    // The first unwatch removed the entry, so a second one finds nothing and returns false.
    EXPECT_FALSE(call_member(o.get_ptr(), "unwatch", {as_value("x")}).to_bool());
    s_calls.clear();
    o->set_member("x", as_value(9));
    EXPECT_TRUE(s_calls.empty());
}

// The watch entry owns its handler: the handler outlives every other
// reference to it until it is unwatched.
TEST_F(object_test, WatchHandlersStayAliveWhileWatched)
{
    smart_ptr<as_object> o = new_object();
    {
        // The block limits the life of this reference; once it closes, the watch entry alone keeps
        // the handler alive for the call below.
        smart_ptr<as_function> handler = new as_c_function(nullptr, record_call);
        ASSERT_TRUE(o->watch("x", handler.get_ptr(), as_value()));
    }
    s_calls.clear();
    o->set_member("x", as_value(1));
    EXPECT_EQ(s_calls.size(), 1u);

    // The collector marks a watch handler from the watching object.
    smart_ptr<as_function> marked = new as_c_function(player(), record_call);
    o->watch("y", marked.get_ptr(), as_value());
    player()->set_as_garbage();
    o->this_alive();
    // An object counts as reached when its mark equals the player's current generation, and
    // this_alive on the watching object has to carry that mark to the handler.
    EXPECT_EQ(marked->get_mark(), player()->get_generation());
}

// Flags are part of a value: reading a member returns them and storing the value elsewhere applies
// them there, so a hidden member stays hidden under its new name.
TEST_F(object_test, FlagsTravelWithAssignedValues)
{
    smart_ptr<as_object> a = new_object();
    a->builtin_member("hidden", as_value(1));
    a->set_member("shown", as_value(2));
    as_value v;
    a->get_member("hidden", &v);
    EXPECT_EQ(v.get_flags(), as_value::DONT_ENUM);

    smart_ptr<as_object> b = new_object();
    b->set_member("copied", v);
    as_environment env(player());
    b->enumerate(&env);
    EXPECT_EQ(env.get_stack_size(), 0);
    a->enumerate(&env);
    // The same environment is used for both objects. b left the stack empty, so the single entry
    // is a's "shown", and "hidden" was skipped.
    ASSERT_EQ(env.get_stack_size(), 1);
    EXPECT_STREQ(env.top(0).to_string(), "shown");

    // copy_to also takes over members that enumeration skips.
    a->copy_to(b.get_ptr());
    EXPECT_TRUE(b->has_own_member("hidden"));
    EXPECT_TRUE(b->has_own_member("SHOWN"));
}

// create_proto copies the constructor's prototype members onto the object but lets the object's
// own values win. The returned link object becomes the object's prototype.
TEST_F(object_test, CreateProtoMergesThePrototypeUnderOwnMembers)
{
    smart_ptr<as_s_function> f = new as_s_function(player(), action_buffer(), 0, with_stack());
    f->get_prototype()->set_member("x", as_value(1));
    f->get_prototype()->set_member("shared", as_value("p"));
    call_member(f->get_prototype(), "addProperty", {as_value("prop"), native(property_get), native(property_set)});

    smart_ptr<as_object> with_x = new_object();
    with_x->set_member("x", as_value(2));
    // A plain value stored before the merge, under the name for which the prototype holds a
    // property; the merge has to reconcile the two.
    with_x->set_member("prop", as_value("earlier"));
    // Emptied first, so that "earlier" can get into the store only through the setter call the
    // merge makes.
    s_property_store = as_value();
    as_object* proto = with_x->create_proto(as_value(f.get_ptr()));
    as_value v;
    with_x->get_member("x", &v);
    // The object's own 2 beats the prototype's 1; the object called plain below has no "x" of its
    // own and receives the 1.
    EXPECT_EQ(v.to_number(), 2);
    with_x->get_member("shared", &v);
    EXPECT_STREQ(v.to_string(), "p");
    // The property P installed received the object's earlier value.
    EXPECT_STREQ(s_property_store.to_string(), "earlier");
    EXPECT_EQ(with_x->get_proto(), proto);
    // The link object holds no "x", so the merged members did not go there.
    EXPECT_FALSE(proto->has_own_member("x"));
    ASSERT_TRUE(with_x->get_ctor(&v));
    EXPECT_EQ(v.to_object(), f.get_ptr());

    smart_ptr<as_object> plain = new_object();
    plain->create_proto(as_value(f.get_ptr()));
    plain->get_member("x", &v);
    EXPECT_EQ(v.to_number(), 1);
    s_property_store = as_value();
}

// new F() after F.prototype = 5: the function has no prototype object, so
// there is nothing to merge, but the object is still made.
TEST_F(object_test, CreateProtoWithAPrototypeThatIsNoObject)
{
    smart_ptr<as_s_function> f = new as_s_function(player(), action_buffer(), 0, with_stack());
    // The upper-case spelling reaches the same member as "prototype", and a number stored there
    // reads back as null.
    f->set_member("PROTOTYPE", as_value(5));
    as_value p;
    ASSERT_TRUE(f->get_member("prototype", &p));
    EXPECT_TRUE(p.is_null());

    smart_ptr<as_object> o = new_object();
    o->set_member("x", as_value(3));
    as_object* proto = o->create_proto(as_value(f.get_ptr()));
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(o->get_proto(), proto);
    as_value v;
    o->get_member("x", &v);
    EXPECT_EQ(v.to_number(), 3);
    // The instance test rests on the recorded constructor and not on a prototype object, so it
    // still succeeds here.
    EXPECT_TRUE(o->is_instance_of(f.get_ptr()));

    // A constructor value that is no object at all.
    smart_ptr<as_object> q = new_object();
    // With a string as constructor a link object is still returned, but no constructor is
    // recorded, so get_ctor fails.
    EXPECT_NE(q->create_proto(as_value("F")), nullptr);
    EXPECT_FALSE(q->get_ctor(&v));
}

// The instance test compares the constructor named at each step of the prototype chain with the
// one asked for.
TEST_F(object_test, InstanceOfWalksConstructorsAlongThePrototypeChain)
{
    smart_ptr<as_s_function> f = new as_s_function(player(), action_buffer(), 0, with_stack());
    smart_ptr<as_s_function> g = new as_s_function(player(), action_buffer(), 0, with_stack());
    // Newly made function objects around the global constructors, so a match for plain cannot
    // depend on its being the same function object.
    smart_ptr<as_function> object_ctor = new as_c_function(player(), as_global_object_ctor);
    smart_ptr<as_function> number_ctor = new as_c_function(player(), as_global_number_ctor);

    smart_ptr<as_object> plain = new_object();
    EXPECT_TRUE(plain->is_instance_of(object_ctor.get_ptr()));
    EXPECT_FALSE(plain->is_instance_of(number_ctor.get_ptr()));
    EXPECT_FALSE(plain->is_instance_of(f.get_ptr()));

    // o made by F whose prototype was made by G: instance of both.
    smart_ptr<as_object> o = new_object();
    as_object* proto = o->create_proto(as_value(f.get_ptr()));
    // Gives the second link its own constructor. o still names F, so the chain reads F, then G,
    // and H further down matches neither.
    proto->set_ctor(as_value(g.get_ptr()));
    EXPECT_TRUE(o->is_instance_of(f.get_ptr()));
    EXPECT_TRUE(o->is_instance_of(g.get_ptr()));
    // Both links name script constructors: the chain never reaches Object.
    EXPECT_FALSE(o->is_instance_of(object_ctor.get_ptr()));
    smart_ptr<as_s_function> h = new as_s_function(player(), action_buffer(), 0, with_stack());
    EXPECT_FALSE(o->is_instance_of(h.get_ptr()));
}

// An object answers to its own type code and to the codes of its base types. Both function kinds
// accept 4 but refuse each other's code, 5 or 6, and all five objects accept 0.
TEST_F(object_test, TypeCodesAndCasts)
{
    smart_ptr<as_object> o = new_object();
    smart_ptr<as_function> c = new as_c_function(player(), record_call);
    smart_ptr<as_s_function> s = new as_s_function(player(), action_buffer(), 0, with_stack());
    smart_ptr<character> ch = new character(player(), nullptr, -1);
    smart_ptr<as_array> a = new as_array(player());
    // Holds plain pointers, so the smart pointers above must stay in scope while the table is in
    // use.
    struct code_case
    {
        as_object_interface* object;
        std::vector<int> yes;
        std::vector<int> no;
    };
    const code_case cases[] = {
        {o.get_ptr(), {0}, {1, 4, 10, 16}},
        {c.get_ptr(), {5, 4, 0}, {6, 1}},
        {s.get_ptr(), {6, 4, 0}, {5, 7}},
        {ch.get_ptr(), {1, 0}, {2, 3, 4}},
        {a.get_ptr(), {16, 0}, {4, 1}},
    };
    for (const code_case& cc : cases)
    {
        for (int code : cc.yes)
            EXPECT_TRUE(cc.object->is(code)) << code;
        for (int code : cc.no)
            EXPECT_FALSE(cc.object->is(code)) << code;
    }
    // The casts start from the interface type, so the outcome depends on the object's run-time
    // type; a wrong type or a null pointer gives null.
    EXPECT_EQ(cast_to<as_function>(static_cast<as_object_interface*>(s.get_ptr())), s.get_ptr());
    EXPECT_EQ(cast_to<as_function>(static_cast<as_object_interface*>(o.get_ptr())), nullptr);
    EXPECT_EQ(cast_to<character>(static_cast<as_object_interface*>(nullptr)), nullptr);
}

// Paths are resolved starting from the clip a, whose parent is root. Dots and slashes both
// separate steps, yet some member names contain dots themselves.
TEST_F(object_test, FindTargetWalksPaths)
{
    smart_ptr<character> root = new character(player(), nullptr, -1);
    // Paths that begin with "/" or "_root" need a root movie set on the player.
    player()->set_root_movie(root.get_ptr());
    smart_ptr<character> a = new character(player(), root.get_ptr(), 1);
    smart_ptr<as_object> b = new_object();
    smart_ptr<as_object> c = new_object();
    smart_ptr<as_object> dotted = new_object();
    smart_ptr<as_object> slashed = new_object();
    root->set_member("a", as_value(a.get_ptr()));
    a->set_member("b", as_value(b.get_ptr()));
    b->set_member("c", as_value(c.get_ptr()));
    // These two names contain dots on purpose. "a..b" is found as one member, and in "b.x/c" the
    // part before the slash is the member "b.x", although a also has a "b" without an "x".
    // "/a/b.c", by contrast, walks root, a, b, c.
    a->set_member("a..b", as_value(dotted.get_ptr()));
    a->set_member("b.x", as_value(slashed.get_ptr()));
    slashed->set_member("c", as_value(c.get_ptr()));
    // A member that is no object cannot be a target, neither as the last step nor as one on the
    // way.
    a->set_member("number", as_value(5));

    struct path_case
    {
        const char* path;
        as_object* expected;
    };
    const path_case cases[] = {
        {"", a.get_ptr()},
        {"b", b.get_ptr()},
        {"b.c", c.get_ptr()},
        {"B.C", c.get_ptr()},
        {"a..b", dotted.get_ptr()},
        {"b.x/c", c.get_ptr()},
        {"/", root.get_ptr()},
        {"/a/b", b.get_ptr()},
        {"/a/b.c", c.get_ptr()},
        {"_parent", root.get_ptr()},
        {"..", root.get_ptr()},
        {"_root.a", a.get_ptr()},
        {"this", nullptr},
        {"_global", player()->get_global()},
        {"missing.c", nullptr},
        {"number", nullptr},
        {"number.x", nullptr},
    };
    for (const path_case& pc : cases)
    {
        EXPECT_EQ(a->find_target(pc.path), pc.expected) << pc.path;
    }
    // Given a value instead of a path, find_target returns an object as it is, treats a string as
    // a path and gives null for a number.
    EXPECT_EQ(a->find_target(as_value(b.get_ptr())), b.get_ptr());
    EXPECT_EQ(a->find_target(as_value(3)), nullptr);
    EXPECT_EQ(a->find_target(as_value("b")), b.get_ptr());
    // Takes the root off the player again before the local clips go out of scope.
    player()->set_root_movie(nullptr);
}

int s_object_native_calls = 0;
// Returns the running count, so the results 1, 2 and 3 below show that each object really reached
// this function, and in that order.
void counting_native(const fn_call& call)
{
    ++s_object_native_calls;
    call.result->set_int(s_object_native_calls);
}
void other_native(const fn_call& call)
{
    call.result->set_string("second");
}

// A registered native behaves like a built-in Object method: it ignores case, answers on plain
// objects, characters and the global object, and hides a stored member of the same name.
TEST_F(object_test, RegisteredNativesAnswerOnEveryObject)
{
    register_as_native_function("gameCall", counting_native);
    smart_ptr<as_object> o = new_object();
    smart_ptr<character> ch = new character(player(), nullptr, -1);
    s_object_native_calls = 0;
    EXPECT_EQ(call_member(o.get_ptr(), "GAMECALL").to_number(), 1);
    EXPECT_EQ(call_member(ch.get_ptr(), "gamecall").to_number(), 2);
    EXPECT_EQ(call_member(player()->get_global(), "gameCall").to_number(), 3);
    o->set_member("gameCall", as_value(5));
    as_value v;
    o->get_member("gameCall", &v);
    EXPECT_TRUE(v.is_function());

    register_as_native_function("GameCall", other_native);
    // "GameCall" replaces the entry made for "gameCall"; if case mattered here, the map would have
    // grown by one. The next check confirms that the new function answers.
    EXPECT_EQ(new_standard_method_map(BUILTIN_OBJECT_METHOD)->size(), 7);
    EXPECT_STREQ(call_member(o.get_ptr(), "gameCall").to_string(), "second");
}

// Two separate numberings are tested: get_standard_member maps names to numbers, while
// get_property and set_property use numbers of their own. "_xmouse" is 19 in the first and 20 in
// the second, so the two must not be mixed.
TEST_F(object_test, StandardMembersAndPropertyNumbers)
{
    struct member_case
    {
        const char* name;
        int number;
    };
    // Matching ignores case, and a name that is not a standard member, the empty one included,
    // gives -1.
    const member_case members[] = {
        {"_x", 0}, {"_X", 0}, {"STAGE", 39}, {"_parent", 21}, {"..", 36}, {"concatenatedColorTransform", 45},
        {"@@ mystery", -1}, {"_xmouse", 19}, {"", -1}, {"x", -1},
    };
    for (const member_case& m : members)
        EXPECT_EQ(get_standard_member(m.name), m.number) << m.name;
    clear_standard_property_map();
    // A lookup straight after clearing still answers, so the map is filled again on demand.
    EXPECT_EQ(get_standard_member("this"), 33);

    smart_ptr<as_object> o = new_object();
    o->set_member("@@ mystery", as_value(19));
    o->set_member("_xmouse", as_value(20));
    as_value v;
    get_property(o.get_ptr(), 19, &v);
    EXPECT_EQ(v.to_number(), 19);
    get_property(o.get_ptr(), 20, &v);
    EXPECT_EQ(v.to_number(), 20);
    set_property(o.get_ptr(), 21, as_value(3));
    o->get_member("_ymouse", &v);
    EXPECT_EQ(v.to_number(), 3);

    flint_test::log_capture log;
    // Starts with a value in v, so the undefined checked below must have been written by the
    // refused query.
    v = as_value(1);
    get_property(o.get_ptr(), -1, &v);
    EXPECT_TRUE(v.is_undefined());
    get_property(o.get_ptr(), 22, &v);
    set_property(o.get_ptr(), 22, as_value(1));
    // One message for each of the two refused queries and one for the refused write. Number 21 was
    // accepted above, so 22 is the first one past the end.
    ASSERT_EQ(log.messages().size(), 3u);
    EXPECT_EQ(log.messages()[0], "E:error: invalid property query, property number -1\n");
    EXPECT_EQ(log.messages()[1], "E:error: invalid property query, property number 22\n");
    EXPECT_EQ(log.messages()[2], "E:error: invalid set_property, property number 22\n");
}

// a and b hold each other as members, and b also has a as its prototype, so both collector passes
// have to cope with a loop.
TEST_F(object_test, CollectorHooksBreakCyclesAndMarkReachableObjects)
{
    smart_ptr<as_object> a = new_object();
    smart_ptr<as_object> b = new_object();
    a->set_member("b", as_value(b.get_ptr()));
    b->set_member("a", as_value(a.get_ptr()));
    b->set_proto(a.get_ptr());

    player()->set_as_garbage();
    a->this_alive();
    EXPECT_EQ(b->get_mark(), player()->get_generation());

    visited_set visited;
    // Drops b's references to a, the member as well as the prototype link; the member stays but
    // becomes undefined.
    b->clear_refs(&visited, a.get_ptr());
    as_value v;
    b->get_member("a", &v);
    EXPECT_TRUE(v.is_undefined());
    EXPECT_EQ(b->get_proto(), nullptr);
}

// A list a script built, far longer than the native stack could recurse.
TEST_F(object_test, CollectorHooksWalkLongListsWithoutRecursion)
{
    constexpr int k_length = 100000;
    smart_ptr<as_object> head = new_object();
    // A plain pointer is enough: each new object is owned by its predecessor's "next" member, so
    // head keeps the whole chain alive.
    as_object* tail = head.get_ptr();
    for (int k = 1; k < k_length; ++k)
    {
        as_object* next = new_object();
        tail->set_member("next", as_value(next));
        tail = next;
    }
    // Held separately, so it can still be inspected after the link to it has been cut.
    smart_ptr<as_object> last = new_object();
    tail->set_member("next", as_value(last.get_ptr()));

    player()->set_as_garbage();
    head->this_alive();
    EXPECT_EQ(last->get_mark(), player()->get_generation());

    visited_set visited;
    head->clear_refs(&visited, last.get_ptr());
    // Head plus the 99,999 objects from the loop make 100,000. The object being cleared, last, is
    // not counted as visited.
    EXPECT_EQ(visited.size(), k_length);
    as_value v;
    tail->get_member("next", &v);
    EXPECT_TRUE(v.is_undefined());
}

// on_event looks up a member by the event's name, calls it with the given arguments and reports
// whether there was a handler.
TEST_F(object_test, EventsCallTheNamedHandlerWithTheirArguments)
{
    smart_ptr<as_object> o = new_object();
    o->set_member("onPress", native(record_call));
    s_calls.clear();
    const as_value args[] = {as_value(1), as_value("two")};
    EXPECT_TRUE(o->on_event("onPress", args, 2));
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0], "??" "?(1,two)");
    EXPECT_FALSE(o->on_event("onRelease"));
    EXPECT_FALSE(o->on_event(""));
}

} // namespace
