// Dictionary definitions: the base every shape, sprite, sound and bitmap
// shares, the bitmap definitions with their pixel holder, and the stand-ins
// for the definitions whose readers live with the text engine (they keep
// what loading needs: ids and bounds). Shapes live in flash/shape/.
#pragma once

#include "flash/base/container.h"
#include "flash/base/membuf.h"
#include "flash/base/rt_string.h"
#include "flash/base/smart_ptr.h"
#include "flash/flint_types.h"

#include <cstdint>

namespace flint
{

class stream;
class rt_file;
class character;
class as_function;
class mesh_set;
class as_value;
class font;
struct image_rgb;
struct image_rgba;

// Type codes answered by the definitions' is() test.
enum definition_type_code
{
    TYPE_MOVIE_DEF_IMPL = 8,
    TYPE_MOVIE_DEFINITION_SUB = 9,
    TYPE_CHARACTER_DEF = 10,
    TYPE_SPRITE_DEFINITION = 11,
    TYPE_SOUND_SAMPLE = 13,
    TYPE_FONT = 19,
    TYPE_BITMAP_CHARACTER = 33,
    TYPE_EDIT_TEXT_DEF = 41,
};

// Handed unchanged to every definition's cache writer.
struct cache_options
{
};

class character_def : public ref_counted
{
public:
    // The data a definition computes at run time (a shape's meshes), kept in
    // the movie's cache file; the default has none to write or read.
    virtual void output_cached_data(rt_file*, const cache_options&) {}
    virtual void input_cached_data(rt_file*) {}

    virtual bool is(int type) const { return type == TYPE_CHARACTER_DEF; }
    virtual bool point_test_local(float, float) const { return false; }
    // Leaves the rectangle as it is.
    virtual void get_bound(rect*) const {}
    // Reads the rest of a CSMTextSettings tag; only text definitions care.
    virtual void csm_textsetting(stream*, int) {}
    // Draws an instance of a definition that draws itself (shapes, morphs
    // and texts through the render handler's mesh and glyph calls); false
    // leaves the drawing to the render handler.
    virtual bool display(character*) { return false; }

    int get_id() const { return m_id; }
    void set_id(int id) { m_id = id; }

    // The script class a definition builds for an instance of it (a movie
    // builds the class its SymbolClass table names); the default has none.
    virtual as_function* instanciate_class(character*) { return nullptr; }
    // The class that registerClass attached, held weakly: a value that is no
    // function clears it.
    void set_registered_class_constructor(const as_value& constructor);
    as_function* get_registered_class_constructor() const;
    // Gives a new instance its class: the registered one, or else the one
    // instanciate_class builds for it. The instance gets a prototype from
    // the class and the constructor runs on it.
    void instanciate_registered_class(character* instance);

private:
    int m_id = -1;
    weak_ptr<as_function> m_registered_class;
    bool m_class_from_symbol = false;
};

// The checked downcast of definitions: null unless the definition answers
// T's type code.
template <class T>
T* cast_to(character_def* object)
{
    return object && object->is(T::type_code) ? static_cast<T*>(object) : nullptr;
}

// The pixels of one movie bitmap, as the renderer receives them: RGB or RGBA
// rows (RGB rows padded to 4 bytes), 8-bit coverage, an image file for the
// engine's texture loader, or nothing but a declared size. This is what the
// runtime holds without a render handler; the engine's handler derives its
// bitmaps from it and overrides the operations below.
class bitmap_info : public ref_counted
{
public:
    enum kind
    {
        EMPTY,
        RGB,
        RGBA,
        NATIVE,
        ALPHA,
    };

    // Texture filters, in the engine's order.
    enum filter_mode
    {
        FILTER_NEAREST,
        FILTER_LINEAR,
        FILTER_NEAREST_MIPMAP_NEAREST,
        FILTER_LINEAR_MIPMAP_NEAREST,
        FILTER_NEAREST_MIPMAP_LINEAR,
        FILTER_LINEAR_MIPMAP_LINEAR,
    };

    // Makes the bitmap ready to draw; unlayout drops what layout made.
    virtual void layout() {}
    virtual void unlayout() {}
    virtual void activate() {}
    // The bitmap is to be written after layout (atlases).
    virtual void set_writable() {}
    // Pixels to write, null when the bitmap cannot be written; every lock
    // is ended by unlock.
    virtual std::uint8_t* lock() { return nullptr; }
    virtual void unlock() {}
    virtual void set_min_filter(filter_mode) {}
    virtual void set_mag_filter(filter_mode) {}
    virtual bool is_layout() const { return false; }
    // The size of what is drawn, which may differ from the movie's size.
    virtual int get_internal_width() const { return m_width; }
    virtual int get_internal_height() const { return m_height; }

    kind get_kind() const { return m_kind; }
    int get_width() const { return m_width; }
    int get_height() const { return m_height; }
    // Records the declared size of a bitmap that has no picture.
    void set_dimension(int width, int height)
    {
        m_width = width;
        m_height = height;
    }
    // Row-major pixels: 3 or 4 bytes each, pitch get_pitch().
    const std::uint8_t* get_pixels() const { return static_cast<const std::uint8_t*>(m_pixels.data()); }
    int get_pitch() const { return m_pitch; }
    const membuf& get_native_data() const { return m_pixels; }

    // An engine texture drawn in place of the pixels (opaque to the loader).
    virtual void set_texture(void* texture) { m_texture = texture; }
    void* get_texture() const { return m_texture; }

    static bitmap_info* create_empty();
    // Copy the image's pixels.
    static bitmap_info* create_rgb(const image_rgb* image);
    static bitmap_info* create_rgba(const image_rgba* image);
    // Takes the image file's bytes over (the buffer is left empty).
    static bitmap_info* create_native(int width, int height, membuf* data);
    // Copies size bytes of rows; false (nothing changed) when memory ran out.
    bool adopt_pixels(kind k, int pitch, const void* data, int size);

private:
    kind m_kind = EMPTY;
    int m_width = 0;
    int m_height = 0;
    int m_pitch = 0;
    membuf m_pixels;
    void* m_texture = nullptr;
};

class bitmap_character_def : public character_def
{
public:
    virtual bitmap_info* get_bitmap_info() const = 0;
};

class bitmap_character : public bitmap_character_def
{
public:
    static constexpr int type_code = TYPE_BITMAP_CHARACTER;

    // Without a rectangle the bounds are the bitmap's size in twips.
    bitmap_character(bitmap_info* info, const rect* bounds = nullptr);

    bool is(int type) const override { return type == TYPE_BITMAP_CHARACTER || type == TYPE_CHARACTER_DEF; }
    bool point_test_local(float x, float y) const override;
    void get_bound(rect* out) const override { *out = m_bounds; }
    bitmap_info* get_bitmap_info() const override { return m_info.get_ptr(); }

private:
    smart_ptr<bitmap_info> m_info;
    rect m_bounds;
};


// Offers a bitmap exported under a name to the host's texture loader
// (register_texture_loader_callback), whose texture, when it gives one, is
// shown in place of the bitmap.
void substitute_bitmap_character(const char* name, bitmap_character_def* bitmap);

} // namespace flint

// Shapes are definitions too; code that reaches them through this header
// keeps finding them.
#include "flash/shape/flint_shape.h"
