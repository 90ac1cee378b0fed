// Support for the tests of the game's movie handle: the runtime started with a
// recording render handler, menu movies from the SWF writer, button clips
// that record which frame labels are played, and a listener that records the
// events it receives.
#pragma once

#include "display_test_support.h"
#include "flash/fx/flashfx.h"
#include "flash/fx/menufx.h"
#include "movie_test_support.h"

#include <string>
#include <vector>

namespace flint_test
{

// Every label the fixtures' button clips have.
inline const char* const k_fx_labels[] = {"focus_in", "focus_out", "pressed", "released", "clicked",
                                          "activated", "disabled", "show", "hide"};

// A movie clip that writes "name>label" whenever a seek lands on a labelled frame.
class label_sprite : public flint::sprite_instance
{
public:
    using sprite_instance::sprite_instance;
    static std::vector<std::string>& played()
    {
        static std::vector<std::string> list;
        return list;
    }
    bool goto_frame(int frame) override
    {
        flint::movie_definition_sub* def = get_movie_definition();
        for (const char* label : k_fx_labels)
        {
            int at = -1;
            if (def && def->get_labeled_frame(label, &at) && at == frame)
                played().push_back(std::string(get_name().c_str()) + ">" + label);
        }
        return sprite_instance::goto_frame(frame);
    }
    static float& last_seconds()
    {
        static float seconds = -1;
        return seconds;
    }
    void advance(float seconds) override
    {
        last_seconds() = seconds;
        sprite_instance::advance(seconds);
    }
};

inline const char* event_name(int type)
{
    static const char* const names[] = {"focus_in", "focus_out", "clicked",  "input",     "press",    "drag",
                                        "release",  "release_outside", "roll_over", "roll_out", "drag_over",
                                        "drag_out"};
    return type >= 0 && type < 12 ? names[type] : "?";
}

// Writes the events it gets as "type:name"; can refuse events of one type
// and mark events of one type handled.
struct event_recorder
{
    std::vector<std::string> events;
    int refuse_type = -1;
    int handle_type = -1;
    void record(ZavovoZO::Event& event)
    {
        events.push_back(std::string(event_name(event.type)) + ":" + event.name);
        if (event.type == handle_type)
            event.handled = 1;
    }
    std::string take()
    {
        std::string out;
        for (const std::string& e : events)
            out += (out.empty() ? "" : " ") + e;
        events.clear();
        return out;
    }
};

class recording_fx : public ZavovoZO, public ZavovoZO::EventListener
{
public:
    recording_fx() { SetEventListener(this); }
    void OnEvent(Event& event) override { recorder.record(event); }
    void OnFSCommand(const char* command, const char* arguments) override
    {
        recorder.events.push_back(std::string("fscommand:") + command + "(" + arguments + ")");
    }
    bool CanHandleEvent(Event& event) override { return event.type != recorder.refuse_type; }
    event_recorder recorder;
};

// Also records orientation changes and wraps textures in bitmaps of 64 x 32.
class fx_render_handler : public recording_render_handler
{
public:
    void set_orientation(int orientation) override { calls.push_back("orientation " + std::to_string(orientation)); }
    flint::bitmap_info* create_bitmap_info_texture(void* texture) override
    {
        flint::bitmap_info* info = flint::bitmap_info::create_empty();
        info->set_dimension(64, 32);
        info->set_texture(texture);
        return info;
    }
};

class fx_test : public movie_test
{
protected:
    void SetUp() override
    {
        movie_test::SetUp();
        install_stdio_host_files();
        flint::ensure_loaders_registered();
        ZavovoZO::InitializationParameters parameters;
        parameters.create_render_handler = [](void*) -> flint::render_handler* {
            return new fx_render_handler();
        };
        ZavovoZO::Initialize(parameters);
        flint::player::set_instance_factory(
            flint::AS_SPRITE,
            [](flint::player* owner, flint::character_def* def, flint::character* parent,
               int id) -> flint::character* {
                return new label_sprite(owner, flint::cast_to<flint::movie_definition_sub>(def),
                                        parent ? parent->get_root_movie() : nullptr, parent, id);
            });
        label_sprite::played().clear();
        label_sprite::last_seconds() = -1;
    }
    void TearDown() override
    {
        ZavovoZO::Finalize();
        flint::player::set_instance_factory(flint::AS_SPRITE, nullptr);
        flint::player::set_instance_factory(flint::AS_GENERIC_CHARACTER, nullptr);
        flint::player::set_movie_instance_factory(nullptr);
        movie_test::TearDown();
    }

    static recording_render_handler* handler()
    {
        return static_cast<recording_render_handler*>(flint::get_render_handler());
    }

    static std::string take_labels()
    {
        std::string out;
        for (const std::string& e : label_sprite::played())
            out += (out.empty() ? "" : " ") + e;
        label_sprite::played().clear();
        return out;
    }

    // The menu movie (550 x 400 pixels): three 100 x 50 pixel buttons, two
    // sharing a clip with every label ("btn_a" at (50, 50), "btn_b" at
    // (50, 150)) and one without labels ("btn_plain" at (250, 50)), and a
    // root script that logs the calls the game makes into "log". extra is
    // more python run before the movie is written.
    void write_menu(const std::string& name, const std::string& extra = "")
    {
        make(R"PY(
def stop():
    return w.do_action(w.Asm().op('stop').bytes() + b'\x00')
def logger(fn, params):
    # function fn(params...) { log = log + "fn(" + p1 + "," + ... + ") " }
    body = w.Asm().push('log', 'log').op('get_var').push(fn + '(').op('add_t')
    for k, p in enumerate(params):
        body.push(p).op('get_var').op('add_t')
        if k + 1 < len(params):
            body.push(',').op('add_t')
    body.push(') ').op('add_t').op('set_var')
    return w.Asm().function(fn, params, body)
shape = w.define_shape(1, bounds=(0, 2000, 0, 1000))
labelled = w.define_sprite(2, 6, [
    w.place_object2(1, 1), stop(), w.show_frame(),
    w.frame_label('focus_in'), stop(), w.show_frame(),
    w.frame_label('focus_out'), stop(), w.show_frame(),
    w.frame_label('pressed'), stop(), w.show_frame(),
    w.frame_label('released'), w.show_frame(),
    stop(), w.show_frame()])
plain = w.define_sprite(3, 1, [w.place_object2(1, 1), stop(), w.show_frame()])
script = w.Asm().push('log', '').op('set_var')
for fn, params in [('onReceiveCursorState', ['i', 's']), ('onReceiveKeyState', ['a', 'b', 'c']),
                   ('onReceiveControllerState', ['v', 'f']), ('onChangeLanguage', ['l'])]:
    script = script.raw(logger(fn, params).bytes())
# btn_a.onRelease appends "a.onRelease " to the root's log.
script.push('btn_a').op('get_var').push('onRelease')
script.function('', [], w.Asm().push('_root.log', '_root.log').op('get_var').push('a.onRelease ')
                .op('add_t', 'set_var'))
script.op('set_member')
m = w.Movie(frame_count=1)
m.add(shape, labelled, plain,
      w.place_object2(1, 2, name='btn_a', matrix_bytes=w.matrix(translate=(1000, 1000))),
      w.place_object2(2, 2, name='btn_b', matrix_bytes=w.matrix(translate=(1000, 3000))),
      w.place_object2(3, 3, name='btn_plain', matrix_bytes=w.matrix(translate=(5000, 1000))),
      w.do_action(script.bytes() + b'\x00'))
)PY" + extra + "\nm.add(w.show_frame())\nm.write('" +
             name + "')\n");
    }

    static std::string root_log(ZavovoZO& fx)
    {
        flint::as_value value;
        if (!fx.GetFlashRoot() || !fx.GetFlashRoot()->get_member("log", &value))
            return "<none>";
        flint::rt_string buffer;
        return value.to_string(buffer).c_str();
    }
};

} // namespace flint_test
