// The touch controls of the race interface, fed events as the player
// raises them (positions in twips), over a real movie's clips.
#include "UiTestSupport.h"

#include "flash/flint_types.h"
#include "flash/script/flint_player.h"
#include "game/base/GameIds.h"
#include "game/front/StateStack.h"
#include "game/front/FlashControls.h"
#include "game/front/T_SWFManager.h"

#include <memory>

namespace
{

// A stick 100 pixels wide (2000 twips) with a knob "center".
const char* const kStickMovie = R"(
shape = w.define_shape(1, bounds=(-1000, 1000, -1000, 1000))
knob = w.define_shape(2, bounds=(-100, 100, -100, 100))
stick = w.define_sprite(3, 1, [w.place_object2(1, 1), w.place_object2(2, 2, name='center'), w.show_frame()])
m = w.Movie(frame_count=1)
m.add(shape, knob, stick, w.place_object2(1, 3, name='stick', matrix_bytes=w.matrix(translate=(4000, 4000))),
      w.show_frame())
m.write('hud.swf')
)";

// Controls go back through the manager that created them, so a unique_ptr here must not fall back
// on plain delete.
struct ControlDeleter
{
    void operator()(FlashControl* control) const { FlashControlManager::DestroyControl(control); }
};
// The cast is unchecked: T has to be the class CreateControl builds for this type. A null result
// gives an empty pointer, for which the deleter is not called.
template <class T> std::unique_ptr<T, ControlDeleter> make(int type)
{
    return std::unique_ptr<T, ControlDeleter>(static_cast<T*>(FlashControlManager::CreateControl(type)));
}

// Takes pixels and stores twips, 20 to the pixel, so 80 becomes 1600. The controller number tells
// one touch from another.
ZavovoZO::Event event(int type, float xPixels, float yPixels, int controller = 0)
{
    ZavovoZO::Event e;
    e.type = type;
    e.local_x = xPixels * 20.0f;
    e.local_y = yPixels * 20.0f;
    e.controller = controller;
    return e;
}

class FlashControls : public ui_test::GameWithStrings
{
};

TEST_F(FlashControls, TheStickClampsToItsRadiusAndFollowsOneTouch)
{
    // The movie has to be in the data folder, and the race menu current, before SWFLoad runs; the
    // HUD handler is looked up only after that.
    ASSERT_TRUE(ui_test::runWriter(kStickMovie));
    T_SWFManager* swf = T_SWFManager::GetInstance();
    swf->SWFInit();
    game->GetStateStack()->m_currentMenu = MENU_RACE_NORMAL;
    swf->SWFLoad();
    FlashFXHandler* hud = swf->GetFxByByFlashFile(FLASH_FILE_HUD);
    ASSERT_NE(hud, nullptr);
    {
        // The inner block destroys the stick before SWFUninit, while the movie whose clips it was
        // given is still loaded.
        auto stick = make<AnalogStick>(FlashControl::TYPE_ANALOG_STICK);
        ASSERT_NE(stick, nullptr);
        EXPECT_EQ(FlashControl::m_flashHandler, hud);
        flint::character* ch = hud->Find("stick");
        ASSERT_NE(ch, nullptr);
        // The last two arguments scale the x and y output at full deflection. The radius is half
        // the clip's width: 2000 twips are 100 pixels, hence 50.
        stick->Init(ch, 2.0f, 3.0f);
        EXPECT_FLOAT_EQ(stick->m_radius, 50.0f);
        ASSERT_NE(stick->m_knob, nullptr);

        // 80 pixels right of the centre: clamped to the radius.
        auto press = event(ZavovoZO::EVENT_PRESS, 80, 0, 1);
        stick->OnEvent(press);
        // 80 pixels clamp to 50, and 50 / 50 * 2 gives 2. The knob's matrix holds the same clamped
        // offset in twips, 1000.
        EXPECT_EQ(stick->GetVector(false), (travik::core::vector2d<float>(2.0f, 0.0f)));
        EXPECT_FLOAT_EQ(stick->m_knob->get_matrix().m_[0][2], 50.0f * 20.0f);
        // Another touch moving changes nothing; the stick's own does.
        auto other = event(ZavovoZO::EVENT_DRAG, 0, 40, 2);
        stick->OnEvent(other);
        EXPECT_EQ(stick->GetVector(false), (travik::core::vector2d<float>(2.0f, 0.0f)));
        auto move = event(ZavovoZO::EVENT_DRAG, 0, -25, 1);
        stick->OnEvent(move);
        // -25 / 50 * 3 gives -1.5. Passing true also clears the vector once read, so the next read
        // finds zero.
        EXPECT_EQ(stick->GetVector(true), (travik::core::vector2d<float>(0.0f, -1.5f)));
        EXPECT_EQ(stick->GetVector(false), (travik::core::vector2d<float>(0.0f, 0.0f)));
        // Repeating the drag makes the vector non-zero again; otherwise the zero after the release
        // would prove nothing.
        stick->OnEvent(move);
        auto release = event(ZavovoZO::EVENT_RELEASE_OUTSIDE, 0, 0, 1);
        stick->OnEvent(release);
        EXPECT_EQ(stick->GetVector(false), (travik::core::vector2d<float>(0.0f, 0.0f)));
        EXPECT_FLOAT_EQ(stick->m_knob->get_matrix().m_[1][2], 0.0f);
    }
    swf->SWFUninit();
}

// These controls run without a movie: the pad gets a null clip and the others are given none.
TEST_F(FlashControls, PadsClicksAndDrags)
{
    EXPECT_EQ(FlashControlManager::CreateControl(8), nullptr);
    EXPECT_EQ(FlashControlManager::CreateControl(-1), nullptr);

    // The slide pad keeps its last step for exactly one update after release.
    auto pad = make<SlidePad>(FlashControl::TYPE_SLIDE_PAD);
    pad->Init(nullptr, 7, 1.0f, 2.0f);
    EXPECT_EQ(pad->m_value, 7);
    auto press = event(ZavovoZO::EVENT_PRESS, 10, 10, 0);
    pad->OnEvent(press);
    auto move = event(ZavovoZO::EVENT_DRAG, 13, 14, 0);
    pad->OnEvent(move);
    // The travel is the squared distance from the press: 3 * 3 + 4 * 4 = 25.
    EXPECT_EQ(pad->m_travel, 25);
    auto foreign = event(ZavovoZO::EVENT_DRAG, 50, 50, 3);
    pad->OnEvent(foreign);
    // The step (3, 4) is scaled by (1, 2) to (3, 8); touch 3 adds nothing.
    EXPECT_EQ(pad->GetVector(false), (travik::core::vector2d<float>(3.0f, 8.0f)));
    auto release = event(ZavovoZO::EVENT_RELEASE, 14, 14, 0);
    pad->OnEvent(release);
    // The release adds a last step from (13, 14) to (14, 14), but leaves the travel as the last
    // drag set it.
    EXPECT_EQ(pad->m_travel, 25);
    EXPECT_EQ(pad->GetVector(false), (travik::core::vector2d<float>(1.0f, 0.0f)));
    pad->Update(16);
    EXPECT_EQ(pad->GetVector(false), (travik::core::vector2d<float>(1.0f, 0.0f)));
    pad->Update(16);
    EXPECT_EQ(pad->GetVector(false), (travik::core::vector2d<float>(0.0f, 0.0f)));

    // Double click: the second press marks it until its release.
    auto twice = make<DoubleClickObject>(FlashControl::TYPE_DOUBLE_CLICK);
    const int sequence[] = {ZavovoZO::EVENT_PRESS, ZavovoZO::EVENT_RELEASE, ZavovoZO::EVENT_PRESS,
                            ZavovoZO::EVENT_RELEASE, ZavovoZO::EVENT_RELEASE, ZavovoZO::EVENT_RELEASE_OUTSIDE};
    // A release with no press before it still counts from 0 to 1, and a release outside sets the
    // count back to 0.
    const int counts[] = {0, 1, 2, 0, 1, 0};
    for (int i = 0; i < 6; ++i)
    {
        auto e = event(sequence[i], 0, 0);
        twice->OnEvent(e);
        EXPECT_EQ(twice->m_count, counts[i]) << i;
    }

    // Press and hold; hiding lets go.
    auto hold = make<PressAndHoldObject>(FlashControl::TYPE_PRESS_AND_HOLD);
    auto down = event(ZavovoZO::EVENT_PRESS, 0, 0);
    hold->OnEvent(down);
    EXPECT_TRUE(hold->m_held);
    hold->SetVisible(false);
    EXPECT_FALSE(hold->m_held);

    // A drag is reported past 10 pixels from the last report.
    auto drag = make<ClickAndDragObject>(FlashControl::TYPE_CLICK_AND_DRAG);
    auto start = event(ZavovoZO::EVENT_PRESS, 100, 0);
    drag->OnEvent(start);
    struct Step
    {
        float x;
        int distance;
        int last;
        bool dragged;
    };
    // Distances are whole pixels from the press at 100, so 11.5 reads as 11. That is 11 from the
    // last report at 0 and is reported; -5 is 16 away from 11 and is too. Back at 100 the change
    // is only 5, so the last report stays -5, and the dragged mark remains set.
    for (const Step& s : {Step{110, 10, 0, false}, Step{111.5f, 11, 11, true}, Step{95, -5, -5, true},
                          Step{100, 0, -5, true}})
    {
        auto m = event(ZavovoZO::EVENT_DRAG, s.x, 0);
        drag->OnEvent(m);
        EXPECT_EQ(drag->m_distance, s.distance) << s.x;
        EXPECT_EQ(drag->m_lastDistance, s.last) << s.x;
        EXPECT_EQ(drag->m_dragged, s.dragged) << s.x;
    }
}

} // namespace
