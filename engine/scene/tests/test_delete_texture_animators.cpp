// The deletion animator (a node queued for removal once its time has
// passed) and the flip-book texture animator, on a null driver with the
// built-in test effects. Expected frames are worked by hand.
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CSceneNodeAnimatorDelete.h"
#include "engine/scene/CSceneNodeAnimatorTexture.h"
#include "engine/scene/ISceneNodeAnimatorFactory.h"
#include "engine/scene/tests/SceneManagerTestSupport.h"
#include "engine/testing/BuiltInTestEffects.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/textures/CTextureManager.h"

#include <gtest/gtest.h>

namespace scenetest
{
namespace
{

using TexturePtr = boost::intrusive_ptr<video::ITexture>;

// A node whose first material is the one given.
class CMaterialNode : public CEmptySceneNode
{
public:
    // The node shares the fixture's material instead of copying it. Whatever an animator sets
    // through the node can therefore be read back from the fixture's own pointer.
    explicit CMaterialNode(const boost::intrusive_ptr<video::CMaterial>& material)
        : CEmptySceneNode(-1), m_material(material)
    {
    }
    // Count and lookup have to agree: a node built with a null material reports no materials, and
    // index 0 then also yields null.
    std::uint32_t getMaterialCount() const override { return m_material ? 1 : 0; }
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override
    {
        return index == 0 ? m_material : nullptr;
    }

private:
    boost::intrusive_ptr<video::CMaterial> m_material;
};

// Drives an animator by hand on one node and reads the outcome from that node's material. Time is
// passed in as plain milliseconds, so no test here waits for a clock.
class AnimatorActionTest : public SceneManagerTest
{
protected:
    void SetUp() override
    {
        SceneManagerTest::SetUp();
        material =
            driver->getMaterialRendererManager()->createMaterialInstance(video::EMT_UNLIT_TEXTURED_NO_DEPTH);
        ASSERT_TRUE(material);
        // The parameter is looked up once and reused by every read and write below. 0xFFFF is the
        // value for "no such parameter", so the check after it stops a test that would otherwise
        // read nothing.
        parameter = material->getMaterialRenderer()->getParameterID(video::ESPT_TEXTURE);
        ASSERT_NE(parameter, 0xFFFF);
        node = adopt(new CMaterialNode(material));
        video::STextureDesc desc;
        desc.Width = 4;
        desc.Height = 4;
        for (const char* name : {"frame0", "frame1", "frame2", "frame3"})
        {
            // Each name gets its own texture. frameAt tells frames apart by pointer alone, so the
            // four must be distinct objects.
            textures.push_back(driver->getTextureManager()->addTexture(name, desc, false));
            ASSERT_TRUE(textures.back()) << name;
        }
    }
    void TearDown() override
    {
        // Textures, node and material are let go before the base class tears down, because they
        // were made through its driver and must not outlive it.
        textures.clear();
        node = nullptr;
        material = nullptr;
        SceneManagerTest::TearDown();
    }
    // The texture the material shows after the animator's frame.
    TexturePtr shownAt(ISceneNodeAnimator& animator, std::uint32_t timeMs)
    {
        // Starts out null, so a parameter that holds no texture comes back as null and frameAt
        // turns it into -1.
        TexturePtr shown;
        animator.animateNode(node.get(), timeMs);
        material->getParameter(parameter, 0u, shown);
        return shown;
    }
    // Turns the shown texture into its index in the fixture's list, which is easier to compare
    // than a pointer. -1 means no texture is set; -2 means a texture is set that is not one of the
    // four.
    std::int32_t frameAt(ISceneNodeAnimator& animator, std::uint32_t timeMs)
    {
        const TexturePtr shown = shownAt(animator, timeMs);
        for (std::size_t i = 0; i < textures.size(); ++i)
        {
            if (shown == textures[i])
                return static_cast<std::int32_t>(i);
        }
        return shown ? -2 : -1;
    }

    // As a member it is constructed before SetUp runs and destroyed after TearDown, so it is there
    // for as long as the material is.
    SBuiltInEffects effects;
    boost::intrusive_ptr<video::CMaterial> material;
    std::uint16_t parameter = 0xFFFF;
    boost::intrusive_ptr<CMaterialNode> node;
    std::vector<TexturePtr> textures;
};

TEST_F(AnimatorActionTest, DeletionQueuesTheNodeOnceItsTimeHasPassed)
{
    auto* doomed = new CEmptySceneNode(-1);
    // The parent takes its own reference, so the creation reference can be dropped. The extra
    // pointer then keeps the node alive after its removal; without it the last getParent check
    // would read a deleted object.
    root->addChild(doomed);
    doomed->drop();
    const boost::intrusive_ptr<ISceneNode> watch(doomed);
    ISceneNodeAnimator* made =
        manager->getSceneNodeAnimatorFactory(0)->createSceneNodeAnimator("deletion", doomed);
    auto* deletion = dynamic_cast<CSceneNodeAnimatorDelete*>(made);
    ASSERT_NE(deletion, nullptr);
    // The factory has already attached the animator to the node, whose reference keeps it alive.
    // Only the reference handed to the caller is given up, so the later calls through this pointer
    // remain valid.
    made->drop();
    EXPECT_EQ(deletion->getType(), ESNAT_DELETION);
    const std::uint32_t finish = deletion->getFinishTime();
    // The factory gives the node five seconds, counted from the manager's animation time when the
    // animator is made.
    EXPECT_EQ(finish, manager->getAnimationTime() + 5000);

    // At the finish time nothing happens; the node stays through a frame.
    doomed->onAnimate(finish);
    // Queued nodes are removed in drawAll, so a frame is drawn before the parent is checked. The
    // comparison is strict: at exactly the finish time the node is not yet due.
    manager->drawAll();
    EXPECT_EQ(watch->getParent(), root);

    // In the editor the node is kept.
    manager->getParameters()->addBool("TRAVIK_Editor", true, false);
    // This is the same time that removes the node further down, so the editor flag alone makes the
    // difference.
    doomed->onAnimate(finish + 1);
    manager->drawAll();
    EXPECT_EQ(watch->getParent(), root);

    // One millisecond later it is queued, and the frame's end removes it.
    manager->getParameters()->setAttribute("TRAVIK_Editor", false);
    doomed->onAnimate(finish + 1);
    EXPECT_EQ(watch->getParent(), root) << "only queued while its animators run";
    manager->drawAll();
    EXPECT_EQ(watch->getParent(), nullptr);

    // Null nodes and a missing manager do nothing; the clone keeps the time.
    CSceneNodeAnimatorDelete lone(nullptr, 10);
    // 20 is past the finish time of 10, so the time test would let this through; it is the null
    // manager that makes the call do nothing.
    lone.animateNode(node.get(), 20);
    lone.animateNode(nullptr, 20);
    auto clone = adopt(static_cast<CSceneNodeAnimatorDelete*>(lone.createClone()));
    EXPECT_EQ(clone->getFinishTime(), 10u);
}

// The frame is the elapsed time divided by the time per frame. A one-shot book stops at its last
// index, while a looping one first takes the remainder of its whole length: 12345 % 1000 = 345,
// and 345 / 250 gives frame 1.
TEST_F(AnimatorActionTest, FlipBookShowsEachTextureForItsTime)
{
    struct Case
    {
        bool loop;
        std::uint32_t time;
        std::int32_t frame;
    };
    // Four textures, 250 ms each, started at 0.
    const Case cases[] = {
        {false, 0, 0}, {false, 249, 0}, {false, 250, 1}, {false, 999, 3}, {false, 1000, 3}, {false, 12345, 3},
        {true, 0, 0},  {true, 999, 3},  {true, 1000, 0}, {true, 1250, 1}, {true, 12345, 1},
    };
    for (const Case& c : cases)
    {
        // A new book for each row keeps the rows independent. It lives on the stack, so it is
        // passed to animateNode directly and never attached to a node.
        CSceneNodeAnimatorTexture book(textures, 250, c.loop, 0);
        EXPECT_EQ(frameAt(book, c.time), c.frame) << "loop " << c.loop << " at " << c.time;
        auto clone = adopt(book.createClone());
        EXPECT_EQ(frameAt(*clone, c.time), c.frame) << "clone, loop " << c.loop << " at " << c.time;
    }

    // Started later: the frame counts from the start.
    CSceneNodeAnimatorTexture late(textures, 100, false, 5000);
    // The end is the start plus all frames: 5000 + 4 * 100 = 5400. At 5150 the elapsed 150 ms give
    // frame 1; at 5400 the division would give index 4, one past the list, so the last frame is
    // held.
    EXPECT_EQ(late.getFinishTime(), 5400u);
    EXPECT_EQ(frameAt(late, 5150), 1);
    EXPECT_EQ(frameAt(late, 5400), 3);

    // No time per frame: the last texture, or the first when looping.
    CSceneNodeAnimatorTexture still(textures, 0, false, 0);
    // With no time per frame the book ends where it starts, so even time 0 counts as over. Neither
    // form may divide by the zero frame time or the zero total length.
    EXPECT_EQ(frameAt(still, 0), 3);
    EXPECT_EQ(frameAt(still, 777), 3);
    CSceneNodeAnimatorTexture spinning(textures, 0, true, 0);
    EXPECT_EQ(frameAt(spinning, 777), 0);

    // An empty book leaves the material alone.
    material->setParameter(parameter, 0u, textures[2]);
    // The material was given texture 2 beforehand, so a result of 2 shows that nothing was
    // written; a cleared parameter would give -1.
    CSceneNodeAnimatorTexture empty({}, 250, true, 0);
    EXPECT_EQ(frameAt(empty, 300), 2);
}

TEST_F(AnimatorActionTest, ClearedOrNullEntriesClearTheTextureParameter)
{
    // The null entry still takes up its 100 ms. Time 150 falls on it, and time 250 reaches the
    // third entry rather than wrapping round.
    CSceneNodeAnimatorTexture book({textures[0], nullptr, textures[2]}, 100, true, 0);
    EXPECT_EQ(frameAt(book, 0), 0);
    EXPECT_EQ(frameAt(book, 150), -1) << "a null entry clears the parameter";
    EXPECT_EQ(frameAt(book, 250), 2);

    // Only the difference counts, whoever else holds the texture: clearing must release exactly
    // the one reference the book had.
    const long held = textures[0]->getReferenceCount();
    book.clearTextures();
    EXPECT_EQ(textures[0]->getReferenceCount(), held - 1);
    // Clearing nulls the entries but keeps all three slots. The book therefore still writes null
    // at each time, unlike an empty book, which writes nothing.
    ASSERT_EQ(book.getTextures().size(), 3u);
    for (std::uint32_t time : {0u, 150u, 250u})
    {
        // Texture 3 is not in the book and is set again before each frame, so -1 can only come
        // from the animator writing null; an untouched parameter would give 3.
        material->setParameter(parameter, 0u, textures[3]);
        EXPECT_EQ(frameAt(book, time), -1) << time;
    }

    // A node whose material has no texture parameter, or no material, gets
    // nothing.
    auto plain = adopt(new CMaterialNode(
        driver->getMaterialRendererManager()->createMaterialInstance(video::EMT_UNLIT_NON_TEXTURED)));
    // These calls have no expectations; the test passes when they return. The book has textures to
    // show, so it is the node that leaves it nothing to do.
    CSceneNodeAnimatorTexture other(textures, 100, true, 0);
    other.animateNode(plain.get(), 50);
    auto bare = adopt(new CEmptySceneNode(-1));
    other.animateNode(bare.get(), 50);
    other.animateNode(nullptr, 50);
}

TEST_F(AnimatorActionTest, FlipBookAttributesNameEachTextureByOneCharacter)
{
    CSceneNodeAnimatorTexture book({textures[0], textures[1], nullptr}, 120, false, 300);
    auto attributes = adopt(new io::CAttributes(driver.get()));
    io::SAttributeReadWriteOptions options;
    options.Flags = 2;
    book.serializeAttributes(attributes.get(), &options);
    // Two settings, three textures and one closing null entry make six. The start time is not
    // written.
    ASSERT_EQ(attributes->getAttributeCount(), 6);
    EXPECT_STREQ(attributes->getAttributeName(0), "TimePerFrame");
    EXPECT_STREQ(attributes->getAttributeName(1), "Loop");
    // The last character is the slot number plus one as a raw byte, not a digit. Counting from
    // zero would put a terminator there and cut the name short.
    EXPECT_STREQ(attributes->getAttributeName(2), "Texture\x01");
    EXPECT_STREQ(attributes->getAttributeName(3), "Texture\x02");
    EXPECT_STREQ(attributes->getAttributeName(4), "Texture\x03");
    EXPECT_STREQ(attributes->getAttributeName(5), "Texture\x04");
    EXPECT_EQ(attributes->getTexture("Texture\x02"), textures[1]);
    EXPECT_EQ(attributes->getTexture("Texture\x04"), nullptr);

    // Reading replaces the list by the textures that exist, skipping nulls;
    // the start time stays and the book ends after the new list.
    auto read = adopt(new io::CAttributes(driver.get()));
    read->addInt("TimePerFrame", 50, false);
    read->addBool("Loop", false, false);
    read->addTexture("Texture\x01", textures[3], false);
    read->addTexture("Texture\x02", nullptr, false);
    read->addTexture("Texture\x03", textures[2], false);
    read->addTexture("Texture\x05", textures[1], false); // after a gap: not read
    // Built with values that differ from those in the attributes, so each check below shows
    // whether the field was replaced or, like the start time, kept.
    CSceneNodeAnimatorTexture loaded(textures, 250, true, 1000);
    loaded.deserializeAttributes(read.get(), nullptr);
    ASSERT_EQ(loaded.getTextures().size(), 2u);
    EXPECT_EQ(loaded.getTextures()[0], textures[3]);
    EXPECT_EQ(loaded.getTextures()[1], textures[2]);
    EXPECT_EQ(loaded.getTimePerFrame(), 50);
    EXPECT_FALSE(loaded.getLoop());
    EXPECT_EQ(loaded.getStartTime(), 1000u);
    // Two textures at 50 ms from 1000 end at 1100. At 1060 the elapsed 60 ms give index 1 of the
    // new list, which is texture 2 of the fixture.
    EXPECT_EQ(loaded.getFinishTime(), 1100u);
    EXPECT_EQ(shownAt(loaded, 1060), textures[2]);
    EXPECT_EQ(shownAt(loaded, 1100), textures[2]) << "over: the last one stays";
}

TEST_F(AnimatorActionTest, TheFactoryMakesALoopingQuarterSecondFlipBook)
{
    ISceneNodeAnimator* made =
        manager->getSceneNodeAnimatorFactory(0)->createSceneNodeAnimator("texture", node.get());
    auto* book = dynamic_cast<CSceneNodeAnimatorTexture*>(made);
    ASSERT_NE(book, nullptr);
    // The factory attaches the animator to the node it is given. That reference keeps the book
    // valid for the checks after the drop.
    EXPECT_EQ(node->getAnimators().back(), made);
    made->drop();
    EXPECT_EQ(book->getType(), ESNAT_TEXTURE);
    EXPECT_TRUE(book->getTextures().empty());
    EXPECT_EQ(book->getTimePerFrame(), 250);
    EXPECT_TRUE(book->getLoop());
    EXPECT_EQ(book->getStartTime(), manager->getAnimationTime());
}

} // namespace
} // namespace scenetest
