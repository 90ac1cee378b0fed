// The ActionScript 3 block reader, on blocks written by the python block
// writer from the published format.
#include "abc_test_support.h"

#include "flash/flint_stream.h"

using flint_test::abc_test;

namespace
{

class AbcReader : public abc_test
{
};

// Every pool with count 0 stays empty, with count 1 holds just its implicit
// entry; either way the method signature after the pools is read in place.
TEST_F(AbcReader, PoolsWithCountsZeroAndOne)
{
    for (const int count : {0, 1})
    {
        SCOPED_TRACE(count);
        const std::string c = std::to_string(count);
        auto block =
            load("a.force_count = {k: " + c +
                 " for k in ('int', 'uint', 'double', 'string', 'namespace', 'ns_set', 'multiname')}\n"
                 "a.method(params=[0, 0, 0], flags=0)\n");
        EXPECT_EQ(block->m_integer.size(), count);
        EXPECT_EQ(block->m_uinteger.size(), count);
        EXPECT_EQ(block->m_double.size(), count);
        EXPECT_EQ(block->m_string.size(), count);
        EXPECT_EQ(block->m_namespace.size(), count);
        EXPECT_EQ(block->m_ns_set.size(), count);
        EXPECT_EQ(block->m_multiname.size(), count);
        ASSERT_EQ(block->m_method.size(), 1);
        EXPECT_EQ(block->m_method[0]->get_param_count(), 3);
        if (count == 1)
        {
            EXPECT_STREQ(block->m_string[0].c_str(), "");
            EXPECT_EQ(block->m_integer[0], 0);
            EXPECT_EQ(block->m_double[0], 0.0);
            EXPECT_EQ(block->m_multiname[0].m_name, 0);
        }
        // Index 1 is outside every pool: the checked look-ups miss.
        int i = 0;
        double d = 0;
        EXPECT_EQ(block->get_string(1), nullptr);
        EXPECT_FALSE(block->get_integer(1, &i));
        EXPECT_FALSE(block->get_double(1, &d));
        EXPECT_EQ(block->get_multiname_name(1), nullptr);
    }
}

TEST_F(AbcReader, PoolValues)
{
    auto block = load("a.integer(-5); a.integer(300000)\n"
                      "a.uinteger(0xFFFFFFFF)\n"
                      "a.double(2.5)\n"
                      "a.string('h\\u00e9llo')\n");
    ASSERT_EQ(block->m_integer.size(), 3);
    EXPECT_EQ(block->m_integer[1], -5);
    EXPECT_EQ(block->m_integer[2], 300000);
    EXPECT_EQ(block->m_uinteger[1], 0xFFFFFFFFu);
    EXPECT_EQ(block->m_double[1], 2.5);
    EXPECT_EQ(str(block.get_ptr(), 1), "h\xc3\xa9llo");
}

// Each multiname kind takes its own operands; a method after them is read
// from the right place only when every kind consumed exactly its bytes.
TEST_F(AbcReader, MultinameOperandsByKind)
{
    auto block = load("ns = a.namespace(0x16, 'pkg')\n"
                      "nss = a.ns_set([ns])\n"
                      "a.qname(ns, 'q')\n"                                    // 1
                      "a.multiname_raw(w.QNAME_A, ns, a.string('qa'))\n"      // 2
                      "a.multiname('m', nss)\n"                               // 3
                      "a.multiname_raw(w.MULTINAME_L, nss)\n"                 // 4
                      "a.multiname_raw(w.RTQNAME, a.string('rt'))\n"          // 5
                      "a.multiname_raw(w.RTQNAME_LA)\n"                       // 6
                      "a.multiname_raw(w.TYPE_NAME, 1, 2, 3, 2)\n"            // 7
                      "a.multiname_raw(w.MULTINAME_A, a.string('ma'), nss)\n" // 8
                      "a.method(params=[1, 2], name='after')\n");
    ASSERT_EQ(block->m_multiname.size(), 9);
    const flint::multiname* q = block->get_multiname(1);
    EXPECT_EQ(q->m_kind, 0x07);
    EXPECT_EQ(q->m_ns, 1);
    EXPECT_EQ(str(block.get_ptr(), q->m_name), "q");
    EXPECT_EQ(str(block.get_ptr(), block->get_multiname(2)->m_name), "qa");
    const flint::multiname* m = block->get_multiname(3);
    EXPECT_EQ(str(block.get_ptr(), m->m_name), "m");
    EXPECT_EQ(m->m_ns_set, 1);
    EXPECT_EQ(block->get_multiname(4)->m_ns_set, 1);
    EXPECT_EQ(str(block.get_ptr(), block->get_multiname(5)->m_name), "rt");
    EXPECT_EQ(block->get_multiname(6)->m_kind, 0x12);
    EXPECT_EQ(block->get_multiname(7)->m_params.size(), 2);
    EXPECT_EQ(str(block.get_ptr(), block->get_multiname(8)->m_name), "ma");
    ASSERT_EQ(block->m_method.size(), 1);
    EXPECT_EQ(str(block.get_ptr(), block->m_method[0]->get_name()), "after");
    EXPECT_EQ(block->m_method[0]->get_param_count(), 2);
}

// Slot/const, the five index kinds, a kind of 7 and above (name and kind byte
// only) and the metadata list of attribute 0x4; the class and script records
// after the instance are read in place.
TEST_F(AbcReader, TraitKinds)
{
    auto block =
        load("n = a.qname(a.namespace(0x16, ''), 'x')\n"
             "f = a.method(name='init')\n"
             "a.add_metadata('Meta', [])\n"
             "traits = [a.trait_slot(n, slot_id=3, type_name=0, vindex=0),\n"
             "          a.trait_slot(n, slot_id=4, vindex=1, vkind=0x03, kind=w.CONST),\n"
             "          a.trait_method(n, f, disp_id=9, kind=w.GETTER),\n"
             "          a.trait_method(n, 0, kind=w.CLASS),\n"
             "          a.trait(n, 7),\n"
             "          a.trait(n, 15, attr=w.ATTR_METADATA, metadata=[0, 0]),\n"
             "          a.trait_method(n, f, kind=w.FUNCTION, attr=w.ATTR_METADATA | 1, metadata=[0])]\n"
             "a.instance(n, f, traits=traits, cinit=f, class_traits=[a.trait_slot(n, slot_id=1)])\n"
             "a.script(f, traits=[a.trait_method(n, f, kind=w.METHOD)])\n");
    ASSERT_EQ(block->m_instance.size(), 1);
    const auto& traits = block->m_instance[0]->m_traits;
    ASSERT_EQ(traits.size(), 7);
    EXPECT_EQ(traits[0]->m_kind, 0);
    EXPECT_EQ(traits[0]->m_slot_id, 3);
    EXPECT_EQ(traits[1]->m_kind, 6);
    EXPECT_EQ(traits[1]->m_vindex, 1);
    EXPECT_EQ(traits[1]->m_vkind, 0x03);
    EXPECT_EQ(traits[2]->m_kind, 2);
    EXPECT_EQ(traits[2]->m_slot_id, 9);
    EXPECT_EQ(traits[2]->m_index, 0);
    EXPECT_EQ(traits[3]->m_kind, 4);
    EXPECT_EQ(traits[4]->m_kind, 7);
    EXPECT_EQ(traits[5]->m_kind, 15);
    EXPECT_EQ(traits[5]->m_metadata.size(), 2);
    EXPECT_EQ(traits[6]->m_kind, 5);
    EXPECT_EQ(traits[6]->m_attr, 0x5);
    EXPECT_EQ(traits[6]->m_metadata.size(), 1);
    ASSERT_EQ(block->m_class.size(), 1);
    ASSERT_EQ(block->m_class[0]->m_traits.size(), 1);
    EXPECT_EQ(block->m_class[0]->m_traits[0]->m_slot_id, 1);
    ASSERT_EQ(block->m_script.size(), 1);
    EXPECT_EQ(block->m_script[0]->m_traits[0]->m_kind, 1);
}

// Metadata entries, optional parameters and parameter names have bytes of
// their own; whatever follows them must still be read in place.
TEST_F(AbcReader, MetadataOptionsAndParameterNamesAreConsumed)
{
    auto block = load("s1 = a.string('p1'); s2 = a.string('p2')\n"
                      "a.method(params=[0, 0], name='opt', flags=w.HAS_OPTIONAL | w.HAS_PARAM_NAMES,\n"
                      "         options=[(1, 0x03)], param_names=[s1, s2])\n"
                      "g = a.method(name='ctor')\n"
                      "a.add_metadata('Event', [('name', 'change'), ('type', 'flash.events.Event')])\n"
                      "a.add_metadata('SWF', [('width', '320'), ('height', '200'), ('frameRate', '30')])\n"
                      "a.instance(a.qname(0, 'C'), g, flags=0x08, protected_ns=0)\n"
                      "a.body(g, [0x47], local_count=2)\n");
    ASSERT_EQ(block->m_method.size(), 2);
    EXPECT_EQ(block->m_method[0]->get_option_count(), 1);
    EXPECT_EQ(block->m_metadata.size(), 2);
    ASSERT_EQ(block->m_instance.size(), 1);
    EXPECT_EQ(block->m_instance[0]->m_iinit, 1);
    EXPECT_EQ(block->m_method[1]->get_local_count(), 2);
    EXPECT_EQ(block->m_method[1]->get_code().size(), 1);
}

// Bodies name their method; they may come in any order, a method without a
// body keeps empty code, and a body for a method the block lacks is skipped
// without losing the bodies after it.
TEST_F(AbcReader, BodiesInAnyOrder)
{
    flint_test::log_capture log;
    auto block = load("for k in range(3): a.method(name='m%d' % k)\n"
                      "a.body(2, [0xD0, 0x47], local_count=3, exceptions=[(0, 1, 1, 0, 0)],\n"
                      "       traits=[a.trait_slot(0)])\n"
                      "a.body(7, [0x01, 0x02, 0x03])\n"
                      "a.body(0, [0x47], local_count=5)\n");
    ASSERT_EQ(block->m_method.size(), 3);
    EXPECT_EQ(block->m_method[0]->get_code().size(), 1);
    EXPECT_EQ(block->m_method[0]->get_local_count(), 5);
    EXPECT_EQ(block->m_method[1]->get_code().size(), 0);
    EXPECT_EQ(block->m_method[2]->get_code().size(), 2);
    EXPECT_EQ(block->m_method[2]->get_exception_count(), 1);
    EXPECT_EQ(block->m_method[2]->get_trait_count(), 1);
    EXPECT_EQ(block->m_method[2]->get_method_index(), 2);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("method 7"), std::string::npos);
}

TEST_F(AbcReader, ClassConstructorIsInstanceZerosWhateverTheName)
{
    auto block = load("a.method(); a.method(); b = a.method()\n"
                      "a.instance(a.qname(0, 'First'), b)\n"
                      "a.instance(a.qname(0, 'Second'), 0)\n");
    EXPECT_EQ(block->get_class_constructor("Second"), block->get_method(2));
    EXPECT_EQ(block->find_instance("anything"), block->m_instance[0].get_ptr());

    auto empty = load("");
    EXPECT_EQ(empty->find_instance("x"), nullptr);
    EXPECT_EQ(empty->get_class_constructor("x"), nullptr);

    auto bad = load("a.instance(a.qname(0, 'C'), 40)\n");
    EXPECT_EQ(bad->get_class_constructor("C"), nullptr);
}

// From a DoABC tag in a stream: the block ends where the tag ends, and the
// tag after it is untouched.
TEST_F(AbcReader, BlockInsideATag)
{
    ASSERT_EQ(run_python("import abcwriter as w, swfwriter as s\n"
                         "a = w.Abc()\n"
                         "m = a.method(name='frame1')\n"
                         "a.body(m, [0xD0, 0x30, 0x47])\n"
                         "data = s.tag(82, w.do_abc_payload(a.bytes(), 'frame1')) + s.show_frame()\n"
                         "open('tags.bin', 'wb').write(data)\n"),
              0);
    const std::string bytes = read_text("tags.bin");
    flint::rt_file file(flint::rt_file::memory_buffer, static_cast<int>(bytes.size()), bytes.data());
    flint::stream in(&file);
    ASSERT_EQ(in.open_tag(), 82);
    in.read_u32();
    flint::rt_string name;
    in.read_string(&name);
    EXPECT_STREQ(name.c_str(), "frame1");
    flint::smart_ptr<flint::abc_def> block = new flint::abc_def(m_player.get_ptr());
    block->read(&in);
    in.close_tag();
    ASSERT_EQ(block->m_method.size(), 1);
    EXPECT_EQ(block->m_method[0]->get_code().size(), 3);
    EXPECT_EQ(in.open_tag(), 1);
}

// Counts far beyond the bytes of the block are bounded by them: nothing
// huge is allocated, and the reader says the block ended early.
TEST_F(AbcReader, HostileCountsAreBoundedByTheBytesLeft)
{
    struct hostile_case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // A million: small enough to be allocated, far more than the bytes.
    const std::vector<std::uint8_t> huge = {0xC0, 0x84, 0x3D};
    std::vector<hostile_case> cases;
    // Integer pool count.
    {
        std::vector<std::uint8_t> b = {0x10, 0, 0x2E, 0};
        b.insert(b.end(), huge.begin(), huge.end());
        cases.push_back({"int pool", b});
    }
    // Empty pools, then the method count.
    {
        std::vector<std::uint8_t> b = {0x10, 0, 0x2E, 0, 0, 0, 0, 0, 0, 0, 0};
        b.insert(b.end(), huge.begin(), huge.end());
        cases.push_back({"methods", b});
    }
    // A string whose length is 2^28.
    cases.push_back({"string length", {0x10, 0, 0x2E, 0, 0, 0, 0, 2, 0x80, 0x80, 0x80, 0x80, 0x01, 'a'}});
    for (const hostile_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        flint_test::log_capture log;
        auto block = read(c.bytes, false);
        EXPECT_LE(block->m_integer.size(), static_cast<int>(c.bytes.size()));
        EXPECT_LE(block->m_method.size(), static_cast<int>(c.bytes.size()));
        if (block->m_string.size() > 1)
            EXPECT_LE(block->m_string[1].size(), 1);
    }
}

// Every cut of a real block reads without fault (the sanitizers watch), and
// only the whole block reads as whole.
TEST_F(AbcReader, TruncatedBlocks)
{
    const std::vector<std::uint8_t> whole = write(
        "ns = a.namespace(0x16, '')\n"
        "n = a.qname(ns, 'Main'); afs = a.qname(ns, 'addFrameScript')\n"
        "a.integer(7); a.double(1.5)\n"
        "f = a.method(params=[n], name='f', flags=w.HAS_OPTIONAL, options=[(1, 3)])\n"
        "c = a.method(name='Main')\n"
        "a.add_metadata('SWF', [('width', '320')])\n"
        "a.instance(n, c, traits=[a.trait_method(afs, f), a.trait_slot(n, vindex=1, vkind=3)])\n"
        "a.script(c, traits=[a.trait_method(n, 0, kind=w.CLASS)])\n"
        "a.body(c, [0xD0, 0x30, 0x5D, afs, 0x24, 0x00, 0x60, afs, 0x4F, afs, 0x02, 0x47], local_count=1)\n");
    flint_test::log_capture log;
    for (std::size_t cut = 0; cut < whole.size(); ++cut)
    {
        std::vector<std::uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
        flint::smart_ptr<flint::abc_def> block = new flint::abc_def(m_player.get_ptr());
        EXPECT_FALSE(block->read(part.data(), static_cast<int>(part.size()))) << cut;
    }
    auto block = read(whole);
    EXPECT_EQ(block->m_method[1]->get_code().size(), 12);
}

} // namespace
