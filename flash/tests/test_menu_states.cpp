// The menu state stack: pages pushed, switched and popped with their labels,
// statuses, focus restore and event routing.
#include "fx_test_support.h"

using namespace flint_test;
using flint::character;

namespace
{

// One log for all states, so that the order of calls between different pages shows up in it.
std::vector<std::string>& state_calls()
{
    static std::vector<std::string> calls;
    return calls;
}

// Logs each hook as "name.what". The overrides do not call the base class, so the text shows just
// what the menu itself called and in which order.
class recording_state : public MenuFX::State
{
public:
    explicit recording_state(const char* state_name) : State(state_name) {}
    void note(const char* what) { state_calls().push_back(std::string(name) + "." + what); }
    void OnRegister() override { note("register"); }
    void OnEnter() override { note("enter"); }
    void OnLeave() override { note("leave"); }
    void OnShow() override { note("show"); }
    void OnDeactivate() override { note("deactivate"); }
    void Update(int) override { note("update"); }
    void UpdateCovered(int) override { note("covered"); }
    // The event's own name is logged in place of a hook name, so "page_a.btn_in_a" reads as page_a
    // having received the event named btn_in_a.
    void OnEvent(ZavovoZO::Event& e) override { note(e.name); }
    void OnFSCommand(const char* command, const char*) override { note(command); }
};

// A page whose OnLeave pops the menu again (as a "back" handler may), as
// many times as pops_left says.
class popping_state : public recording_state
{
public:
    popping_state(const char* state_name, MenuFX& menu, int pops)
        : recording_state(state_name), m_menu(menu), pops_left(pops)
    {
    }
    void OnLeave() override
    {
        recording_state::OnLeave();
        if (pops_left > 0)
        {
            // The count drops before the nested PopMenu, so it is already right should that call
            // come back to this page.
            --pops_left;
            m_menu.PopMenu();
        }
    }
    MenuFX& m_menu;
    int pops_left;
};

class menu_state_test : public fx_test
{
protected:
    void SetUp() override
    {
        fx_test::SetUp();
        // Pages "page_a" and "page_b" have every label ("hide" plays one
        // frame before stopping); "page_c" only "show" and "hide". Each
        // holds a labelled button "btn_1".
        write_menu("pages.swf", R"PY(
page = w.define_sprite(20, 6, [
    w.place_object2(1, 2, name='btn_1'), stop(), w.show_frame(),
    w.frame_label('show'), stop(), w.show_frame(),
    w.frame_label('hide'), w.show_frame(),
    stop(), w.show_frame(),
    w.frame_label('focus_in'), stop(), w.show_frame(),
    w.frame_label('focus_out'), stop(), w.show_frame()])
short = w.define_sprite(21, 3, [
    w.place_object2(1, 2, name='btn_1'), stop(), w.show_frame(),
    w.frame_label('show'), stop(), w.show_frame(),
    w.frame_label('hide'), stop(), w.show_frame()])
m.add(page, short, w.place_object2(10, 20, name='page_a'), w.place_object2(11, 20, name='page_b'),
      w.place_object2(12, 21, name='page_c'))
)PY");
        // A failed ASSERT in SetUp keeps the test body from running, so no test has to check that
        // the movie loaded.
        ASSERT_TRUE(m_menu.Load(path("pages.swf").c_str()));
        m_menu.Update(0, false);
        // The movie has no clip called page_x, so m_missing covers registration of a state without
        // a page.
        State* states[] = {&m_a, &m_b, &m_c, &m_missing};
        m_menu.RegisterStates(states, 4);
        // Registration logs a call of its own for each state. Both logs are emptied so that every
        // test starts from nothing.
        state_calls().clear();
        take_labels();
    }
    // The fixture's states are declared after m_menu and so are destroyed before it. Unloading
    // here happens while they still exist.
    void TearDown() override
    {
        m_menu.Unload();
        fx_test::TearDown();
    }

    using State = MenuFX::State;
    // Returns the calls since the last take, joined by spaces, and empties the log. A test that
    // wants to ignore some calls just drops the result.
    static std::string take_calls()
    {
        std::string out;
        for (const std::string& c : state_calls())
            out += (out.empty() ? "" : " ") + c;
        state_calls().clear();
        return out;
    }
    // False both for a hidden page and for a state that has no clip; the clip has to be tested
    // first, as it may be null.
    static bool visible(State& s) { return s.clip.get_ptr() && s.clip.get_ptr()->get_visible(); }

    MenuFX m_menu;
    recording_state m_a{"page_a"}, m_b{"page_b"}, m_c{"page_c"}, m_missing{"page_x"};
};

TEST_F(menu_state_test, RegistrationHidesPagesAndEnablesButtons)
{
    EXPECT_FALSE(visible(m_a));
    EXPECT_FALSE(visible(m_c));
    EXPECT_EQ(m_missing.clip.get_ptr(), nullptr);
    EXPECT_EQ(m_menu.GetState("page_b"), &m_b);
    // State names are compared with case, unlike the names of script members and exports.
    EXPECT_EQ(m_menu.GetState("PAGE_B"), nullptr);
    EXPECT_EQ(m_menu.GetCurrentState(), nullptr);

    // The second argument names the clip, so a state called page_c can be bound to btn_a. Without
    // that argument the state's name is the clip's name too.
    recording_state extra("page_c");
    m_menu.RegisterState(&extra, "btn_a");
    EXPECT_EQ(extra.clip.get_ptr(), m_menu.Find("btn_a"));
    EXPECT_EQ(take_calls(), "page_c.register");
}

TEST_F(menu_state_test, PushCoversAndPopUncovers)
{
    m_menu.PushMenu("page_a");
    EXPECT_EQ(take_calls(), "page_a.enter page_a.show");
    EXPECT_EQ(take_labels(), "page_a>show");
    EXPECT_EQ(m_a.status, MenuFX::STATUS_ENTERED);
    EXPECT_EQ(m_menu.GetContext(), m_a.clip.get_ptr());

    // A page that gets covered is deactivated but does not leave: it keeps its place in the stack
    // and stays visible under the new one. Its deactivation comes before the new page enters.
    m_menu.PushMenu("page_b");
    EXPECT_EQ(take_calls(), "page_a.deactivate page_b.enter page_b.show");
    EXPECT_EQ(take_labels(), "page_a>focus_out page_b>show");
    EXPECT_EQ(m_a.status, MenuFX::STATUS_COVERED);
    EXPECT_TRUE(visible(m_a));
    EXPECT_EQ(m_b.status, MenuFX::STATUS_ENTERED);
    EXPECT_EQ(m_menu.GetContext(), m_b.clip.get_ptr());
    EXPECT_TRUE(m_menu.IsStateInStack(&m_a));

    // The top page is updated first, then the covered one through a hook of its own.
    m_menu.Update(33, false);
    EXPECT_EQ(take_calls(), "page_b.update page_a.covered");

    // The uncovered page gets OnShow without a second OnEnter, since it never left the stack, and
    // its status tells the two cases apart: UNCOVERED here, ENTERED after a push.
    m_menu.PopMenu();
    EXPECT_EQ(take_calls(), "page_b.deactivate page_b.leave page_a.show");
    EXPECT_EQ(take_labels(), "page_b>hide page_a>focus_in");
    EXPECT_EQ(m_b.status, MenuFX::STATUS_HIDING);
    EXPECT_EQ(m_a.status, MenuFX::STATUS_UNCOVERED);
    EXPECT_EQ(m_menu.GetContext(), m_a.clip.get_ptr());
    // The hide animation plays to its end before the page disappears.
    EXPECT_TRUE(visible(m_b));
    // One update carries page_b through its single "hide" frame to the stop, and the page is then
    // made invisible. Its status stays HIDING after that, so the status alone does not say whether
    // the page can still be seen.
    m_menu.Update(33, false);
    EXPECT_FALSE(visible(m_b));
    EXPECT_EQ(m_b.status, MenuFX::STATUS_HIDING);
}

TEST_F(menu_state_test, SwitchReplacesTheTop)
{
    m_menu.SwitchMenu("page_c"); // on an empty stack it only pushes
    // The old page is deactivated and leaves before the new one enters, and the stack size stays
    // at 1.
    m_menu.SwitchMenu("page_a");
    EXPECT_EQ(take_calls(), "page_c.enter page_c.show page_c.deactivate page_c.leave page_a.enter page_a.show");
    EXPECT_EQ(take_labels(), "page_c>show page_c>hide page_a>show");
    EXPECT_EQ(m_c.status, MenuFX::STATUS_HIDING);
    EXPECT_FALSE(m_menu.IsStateInStack(&m_c));
    EXPECT_EQ(m_menu.GetStackSize(), 1);
    m_menu.Update(33, false);
    EXPECT_FALSE(visible(m_c));

    // A name nobody registered changes nothing. The one call heard is from the Update above; a
    // deactivate here would mean that page_a had been covered.
    m_menu.PushMenu("nothing");
    EXPECT_EQ(m_menu.GetStackSize(), 1);
    EXPECT_EQ(take_calls(), "page_a.update");
}

TEST_F(menu_state_test, QuietBehaviourPlaysNoLabels)
{
    // With this bit set, pushing still shows the new page and enters it, but no labels play and
    // the page below is not marked as covered.
    m_menu.SetInputBehavior(0x40);
    m_menu.PushMenu("page_a");
    m_menu.PushMenu("page_b");
    EXPECT_EQ(take_labels(), "");
    EXPECT_EQ(m_a.status, MenuFX::STATUS_ENTERED); // unchanged
    EXPECT_TRUE(visible(m_b));
    EXPECT_EQ(m_b.status, MenuFX::STATUS_ENTERED);
}

TEST_F(menu_state_test, FocusIsSavedAndRestored)
{
    m_menu.SetInputBehavior(0x01 | 0x08);
    m_menu.PushMenu("page_a");
    // Kept to compare identity later: after the pop the focus has to be on this very instance, not
    // just on some button of page_a.
    character* a_button = m_menu.GetCurrentCharacter(0);
    ASSERT_NE(a_button, nullptr);
    EXPECT_EQ(a_button->get_parent(), m_a.clip.get_ptr());
    m_menu.PushMenu("page_b");
    EXPECT_EQ(m_menu.GetCurrentCharacter(0)->get_parent(), m_b.clip.get_ptr());
    // Being covered disables the clip of page_a, and the pop enables it again. page_b, which is on
    // its way out, ends up disabled.
    EXPECT_FALSE(flint::cast_to<flint::sprite_instance>(m_a.clip.get_ptr())->get_enabled());
    m_menu.PopMenu();
    EXPECT_EQ(m_menu.GetCurrentCharacter(0), a_button);
    EXPECT_TRUE(flint::cast_to<flint::sprite_instance>(m_a.clip.get_ptr())->get_enabled());
    EXPECT_FALSE(flint::cast_to<flint::sprite_instance>(m_b.clip.get_ptr())->get_enabled());
}

TEST_F(menu_state_test, EventsGoToThePageTheyConcern)
{
    ZavovoZO::Event nobody; // empty stack: no page hears it
    m_menu.SendEvent(nobody);
    EXPECT_EQ(take_calls(), "");
    m_menu.PushMenu("page_a");
    m_menu.PushMenu("page_b");
    take_calls();
    // btn_1 is the only thing placed on a page, so index 0 of the display list is that button.
    character* covered_button = m_a.clip.get_ptr()->get_display_list()->get_character(0);
    struct route_case
    {
        character* ch;
        const char* name;
        const char* reaches;
    };
    // The character decides the route and the name is only what gets logged: the button's instance
    // name is btn_1, yet the event called "btn_in_a" reaches page_a. A page hears about its own
    // button even while covered; anything that belongs to no page goes to the top one.
    const route_case cases[] = {
        {covered_button, "btn_in_a", "page_a.btn_in_a"},
        {m_b.clip.get_ptr(), "page_b", "page_b.page_b"},
        {m_menu.Find("btn_a"), "btn_a", "page_b.btn_a"}, // outside every page: the top
        {nullptr, "none", "page_b.none"},
    };
    for (const route_case& c : cases)
    {
        ZavovoZO::Event event;
        event.character = c.ch;
        event.name = c.name;
        event.type = ZavovoZO::EVENT_DRAG;
        m_menu.SendEvent(event);
        EXPECT_EQ(take_calls(), c.reaches);
    }
    // A command carries no character, so the top page gets it.
    m_menu.FSCommand("go", "");
    EXPECT_EQ(take_calls(), "page_b.go");
}

TEST_F(menu_state_test, PopAllAndEmptyPops)
{
    m_menu.PopMenu(); // nothing to remove
    EXPECT_EQ(take_calls(), "");
    m_menu.PushMenu("page_a");
    m_menu.PushMenu("page_b");
    m_menu.PushMenu("page_c");
    take_calls();
    take_labels();
    // The pages leave from the top down. None is deactivated, plays a label or is uncovered on the
    // way, which is where this differs from three single pops.
    m_menu.PopAll();
    EXPECT_EQ(take_calls(), "page_c.leave page_b.leave page_a.leave");
    EXPECT_EQ(take_labels(), "");
    EXPECT_EQ(m_menu.GetContext(), m_menu.GetFlashRoot());
    EXPECT_EQ(m_menu.GetStackSize(), 0);
    m_menu.PopMenu();
    EXPECT_EQ(take_calls(), "");
}

TEST_F(menu_state_test, PagesWhoseClipDiedAreSkipped)
{
    m_menu.PushMenu("page_a");
    m_menu.PushMenu("page_b");
    m_menu.PopMenu(); // page_b hiding, page_a on top
    // page_b's clip leaves the movie and is collected.
    character* root = m_menu.GetFlashRoot();
    // The state does not keep its clip alive. Once the clip is off the display list and collected,
    // the state's pointer to it reads null.
    root->get_display_list()->remove_display_object(m_b.clip.get_ptr());
    m_menu.GetPlayer()->clear_unused_instances();
    m_menu.Update(2100, false);
    m_menu.Update(2100, false);
    // The rest of the test means something only if the clip is really gone, hence an ASSERT.
    ASSERT_EQ(m_b.clip.get_ptr(), nullptr);
    // A state without a clip still takes its place in the stack and goes through its statuses, so
    // the pop that follows removes page_b and leaves page_a on top.
    m_menu.PushMenu("page_b");
    m_menu.Update(33, false);
    m_menu.PopMenu();
    m_menu.Update(33, false);
    EXPECT_EQ(m_b.status, MenuFX::STATUS_HIDING);
    EXPECT_EQ(m_menu.GetCurrentState(), &m_a);
    EXPECT_EQ(m_menu.GetContext(), m_a.clip.get_ptr());
}

TEST_F(menu_state_test, APageLeavingPopsTheMenuAgain)
{
    // Every page pops again when it leaves: one pop empties the stack, each
    // page leaving once and none uncovered.
    popping_state pop_a("pop_a", m_menu, 100), pop_b("pop_b", m_menu, 100), pop_c("pop_c", m_menu, 100);
    // These states share their clips with m_a, m_b and m_c. Their names differ, so both sets can
    // be found, but labels are logged under the clip's name, not the state's.
    m_menu.RegisterState(&pop_a, "page_a");
    m_menu.RegisterState(&pop_b, "page_b");
    m_menu.RegisterState(&pop_c, "page_c");
    m_menu.PushMenu("pop_a");
    m_menu.PushMenu("pop_b");
    m_menu.PushMenu("pop_c");
    take_calls();
    take_labels();
    // The pops nest: pop_c's OnLeave pops pop_b, whose OnLeave pops pop_a, whose own PopMenu finds
    // no page left. A page therefore has to be off the stack before its OnLeave runs, or it would
    // leave a second time.
    m_menu.PopMenu();
    EXPECT_EQ(take_calls(),
              "pop_c.deactivate pop_c.leave pop_b.deactivate pop_b.leave pop_a.deactivate pop_a.leave");
    // "hide" plays after OnLeave returns, so the innermost page comes first and the labels run the
    // opposite way to the calls.
    EXPECT_EQ(take_labels(), "page_a>hide page_b>hide page_c>hide");
    EXPECT_EQ(m_menu.GetStackSize(), 0);
    for (const State* s : {&pop_a, &pop_b, &pop_c})
        EXPECT_EQ(s->status, MenuFX::STATUS_HIDING) << s->name;
    EXPECT_EQ(m_menu.GetContext(), m_menu.GetFlashRoot());

    // A page that pops once more when it leaves: the page below it leaves
    // too, and the one below that is uncovered once.
    popping_state once("once", m_menu, 1);
    m_menu.RegisterState(&once, "page_c");
    m_menu.PushMenu("page_a");
    m_menu.PushMenu("page_b");
    m_menu.PushMenu("once");
    take_calls();
    take_labels();
    // The nested pop removes page_b and uncovers page_a. When control returns to the outer pop, it
    // still plays "hide" on the clip of once but must not uncover page_a again, so page_a.show and
    // focus_in appear once each.
    m_menu.PopMenu();
    EXPECT_EQ(take_calls(), "once.deactivate once.leave page_b.deactivate page_b.leave page_a.show");
    EXPECT_EQ(take_labels(), "page_b>hide page_a>focus_in page_c>hide");
    EXPECT_EQ(m_menu.GetStackSize(), 1);
    EXPECT_EQ(m_menu.GetCurrentState(), &m_a);
    EXPECT_EQ(m_a.status, MenuFX::STATUS_UNCOVERED);
    EXPECT_EQ(m_menu.GetContext(), m_a.clip.get_ptr());

    // A page whose OnLeave unloads the menu ends the pop there.
    class unloading_state : public recording_state
    {
    public:
        unloading_state(MenuFX& menu) : recording_state("unloading"), m_menu(menu) {}
        void OnLeave() override
        {
            recording_state::OnLeave();
            m_menu.Unload();
        }
        MenuFX& m_menu;
    } unloading(m_menu);
    m_menu.RegisterState(&unloading, "page_b");
    m_menu.PushMenu("unloading");
    take_calls();
    // page_a still lies below, yet it gets no OnShow: the stack was emptied during OnLeave, and
    // PopMenu has to find that out before it goes on to the page beneath.
    m_menu.PopMenu();
    EXPECT_EQ(take_calls(), "unloading.deactivate unloading.leave");
    EXPECT_EQ(m_menu.GetStackSize(), 0);
    // TearDown unloads once more after this, so Unload has to accept a menu that is not loaded.
    EXPECT_FALSE(m_menu.IsLoaded());
}

} // namespace
