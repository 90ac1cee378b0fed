// Support for the movie-loading tests: loading a file into a definition, a
// display target that records what frame tags do, and a sound handler that
// records what the loader hands it.
#pragma once

#include "flash/loader/flint_movie_def.h"
#include "flash/loader/flint_sound.h"
#include "flint_test_support.h"

#include <algorithm>
#include <string>
#include <vector>

namespace flint_test
{

// Loads a SWF file from disk into a movie definition and gives tests recorders for what happens
// next. A fixture has a writer script produce a movie in its temporary folder, then loads it by
// name through the stdio host callbacks. The display target turns the calls that frame tags make
// into lines of text, using the describe helpers for matrices and colour transforms, while the
// sound handler copies sample bytes and hands out handles. Neither recorder draws or plays
// anything, so tests compare the recorded lists.
inline flint::smart_ptr<flint::movie_def_impl> load_movie(const std::string& path)
{
    // The callbacks and loaders are registered before the file is opened and its tags are read.
    // The result of the read is not reported here: the returned pointer is non-null either way, so
    // a test has to look at the definition's contents.
    install_stdio_host_files();
    flint::ensure_loaders_registered();
    flint::smart_ptr<flint::movie_def_impl> def(new flint::movie_def_impl());
    def->read(new flint::rt_file(path.c_str(), "rb"));
    return def;
}

// Counts messages, not occurrences: one message holding the text twice adds 1. The capture has to
// be alive before the load whose messages are wanted.
inline int count_messages(const log_capture& log, const std::string& part)
{
    int n = 0;
    for (const std::string& m : log.messages())
        n += m.find(part) != std::string::npos;
    return n;
}

inline std::string describe(const flint::matrix* m)
{
    // A missing matrix prints as "-", which keeps it distinct from an identity matrix, printed as
    // "[1 0 0; 0 1 0]".
    if (!m)
        return "-";
    char text[96];
    std::snprintf(text, sizeof text, "[%g %g %g; %g %g %g]", m->m_[0][0], m->m_[0][1], m->m_[0][2], m->m_[1][0],
                  m->m_[1][1], m->m_[1][2]);
    return text;
}

inline std::string describe(const flint::cxform* c)
{
    if (!c)
        return "-";
    char text[128];
    // Walks the array by column: the first entry of all four rows, then the second entry of each
    // after the semicolon.
    std::snprintf(text, sizeof text, "{%g %g %g %g; %g %g %g %g}", c->m_[0][0], c->m_[1][0], c->m_[2][0], c->m_[3][0],
                  c->m_[0][1], c->m_[1][1], c->m_[2][1], c->m_[3][1]);
    return text;
}

// A temporary folder in which the SWF writer makes movies to load.
class movie_test : public temp_folder_test
{
protected:
    // Runs the writer script (swfwriter imported as w) and checks it worked.
    void make(const std::string& script) { ASSERT_EQ(run_python("import swfwriter as w\n" + script), 0); }
    // The name is relative to the test's temporary folder, so make has to have written the file
    // first.
    flint::smart_ptr<flint::movie_def_impl> load(const std::string& name) { return load_movie(path(name).string()); }
};

// Records each display-list call as one line of text.
class recording_target : public flint::display_target
{
public:
    std::vector<std::string> calls;
    // Set by a test to choose what the tag search below returns.
    flint::execute_tag* previous = nullptr;

    void add_display_object(int id, const flint::rt_string& name, const flint::array<flint::swf_event*>& events,
                            int depth, bool replace, const flint::cxform* cx, const flint::matrix* m,
                            const flint::effect*, float ratio, int clip_depth) override
    {
        // Events appear only as a count, and std::to_string gives the ratio six decimals, so 0.5
        // reads "ratio=0.500000".
        calls.push_back("add id=" + std::to_string(id) + " name=" + name.c_str() +
                        " events=" + std::to_string(events.size()) + " depth=" + std::to_string(depth) +
                        " replace=" + std::to_string(replace) + " m=" + describe(m) + " cx=" + describe(cx) +
                        " ratio=" + std::to_string(ratio) + " clip=" + std::to_string(clip_depth));
    }
    void move_display_object(int depth, const flint::cxform* cx, const flint::matrix* m, const flint::effect*,
                             float, int) override
    {
        calls.push_back("move depth=" + std::to_string(depth) + " m=" + describe(m) + " cx=" + describe(cx));
    }
    void replace_display_object(int id, const char* name, int depth, const flint::cxform*, const flint::matrix*,
                                const flint::effect*, float, int) override
    {
        calls.push_back("replace id=" + std::to_string(id) + " name=" + name + " depth=" + std::to_string(depth));
    }
    void remove_display_object(int depth, int id) override
    {
        calls.push_back("remove depth=" + std::to_string(depth) + " id=" + std::to_string(id));
    }
    flint::execute_tag* find_previous_replace_or_add_tag(int frame, int depth, int id) override
    {
        // The search is recorded, but its arguments do not affect the answer.
        calls.push_back("find frame=" + std::to_string(frame) + " depth=" + std::to_string(depth) +
                        " id=" + std::to_string(id));
        return previous;
    }
    float get_background_alpha() override { return 0.5f; }
    void set_background_color(const flint::rgba& c) override
    {
        calls.push_back("background " + std::to_string(c.m_r) + " " + std::to_string(c.m_g) + " " +
                        std::to_string(c.m_b) + " " + std::to_string(c.m_a));
    }
};

// Keeps every sample it is given; handles count from 1.
class recording_sound_handler : public flint::sound_handler
{
public:
    struct sample
    {
        std::vector<std::uint8_t> data;
        int sample_count;
        int format;
        int rate;
        bool stereo;
        std::vector<std::uint8_t> stream_data;
    };
    // Handle h is entry h - 1. Entries are never erased, even on release, so earlier handles keep
    // their meaning.
    std::vector<sample> samples;
    std::vector<int> released;
    std::vector<std::string> calls;
    bool ready = true;

    int make_sample(const void* data, int size, int count, int format, int rate, bool stereo) override
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Copies the bytes, so they can be checked after the caller's buffer is gone.
        samples.push_back({std::vector<std::uint8_t>(bytes, bytes + size), count, format, rate, stereo, {}});
        return static_cast<int>(samples.size());
    }
    void append_stream_data(int handle, const void* data, int size) override
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Streamed bytes are kept apart from the initial data. A handle that was never given out
        // makes at() throw.
        auto& s = samples.at(static_cast<std::size_t>(handle - 1)).stream_data;
        s.insert(s.end(), bytes, bytes + size);
    }
    void play_sample(int handle, int loops) override
    {
        calls.push_back("play " + std::to_string(handle) + " " + std::to_string(loops));
    }
    void stop_sample(int handle) override { calls.push_back("stop " + std::to_string(handle)); }
    void release_sample(int handle) override { released.push_back(handle); }
    bool is_ready() override { return ready; }
};

// Takes a copy, leaving the caller's list in its recorded order.
inline std::vector<int> sorted(std::vector<int> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

// Installs a handler for one test and removes it again.
struct sound_handler_scope
{
    // The scope does not own the handler. Declare the handler first, so that it outlives the
    // scope.
    explicit sound_handler_scope(flint::sound_handler* handler) { flint::set_sound_handler(handler); }
    // Leaves no handler installed, rather than putting back an earlier one.
    ~sound_handler_scope() { flint::set_sound_handler(nullptr); }
};

} // namespace flint_test
