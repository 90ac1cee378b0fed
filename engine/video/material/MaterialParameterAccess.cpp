/*
 * Moves the elements of one shader parameter between a raw byte block and its callers or an
 * attribute set. Plain values sit in the block as bytes, while matrix, texture and light slots
 * hold a pointer that the slot owns or shares by reference count. The accessors test the types
 * first, then pass handle slots to the pointer helpers and other slots through convertElement.
 * Setters read the old pointer before replacing it, so a handle slot must hold null or a live
 * pointer beforehand. A block copied byte for byte needs grabParameter before either copy is
 * changed or dropped.
 */
#include "engine/video/material/MaterialParameterAccess.h"

#include "engine/core/math/CMatrix4.h"
#include "engine/core/Printer.h"
#include "engine/core/SColor.h"
#include "engine/core/coreUtil.h"
#include "engine/core/memory/memoryPools.h"
#include "engine/io/IAttributes.h"
#include "engine/video/CLight.h"

#include <boost/intrusive_ptr.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace travik::video::detail::parameters
{

namespace
{

using Inspection = SShaderParameterTypeInspection;
using Matrix = core::CMatrix4<float>;
using TextureHandle = boost::intrusive_ptr<ITexture>;
using LightHandle = boost::intrusive_ptr<CLight>;

constexpr float ColorfTolerance = 1e-6f;
// The largest numeric element: float3x3.
constexpr std::size_t MaxElementSize = 36;

// True for types whose slot holds a pointer instead of the value's bytes. Such slots must not be
// overwritten with memcpy, or the old matrix or reference would be lost.
bool isHandleType(std::uint32_t type)
{
    return type == ESPVT_FLOAT4X4 || isSamplerValueType(type) || type == ESPVT_LIGHT;
}

// Goes through memcpy because the block is plain bytes: a slot need not be aligned for a pointer,
// and no pointer object is assumed to live there.
template <class P> P* loadPointer(const std::uint8_t* at)
{
    P* pointer;
    std::memcpy(&pointer, at, sizeof(pointer));
    return pointer;
}

template <class P> void storePointer(std::uint8_t* at, P* pointer)
{
    std::memcpy(at, &pointer, sizeof(pointer));
}

// Offset 16, element size 12 and index 2 give byte 16 + 24 = 40. The index is not tested here;
// callers keep it below ArraySize.
std::uint8_t* elementAt(const SShaderParameterDef& def, std::uint8_t* block, std::uint32_t index)
{
    return block + def.Offset + std::size_t{index} * def.getElementSize();
}

const std::uint8_t* elementAt(const SShaderParameterDef& def, const std::uint8_t* block, std::uint32_t index)
{
    return block + def.Offset + std::size_t{index} * def.getElementSize();
}

// Decides whether a caller's type may be used with the stored one. The range test comes first
// because both values then index the conversion table or serve as a shift count.
bool passesTypeTest(std::uint32_t stored, std::uint32_t caller, bool convert)
{
    if (stored >= ESPVT_COUNT || caller >= ESPVT_COUNT)
    {
        return false;
    }
    // Samplers of different kinds pass for one another here, even without conversion; on a write,
    // setHandle compares the texture's own type later.
    if (isSamplerValueType(caller))
    {
        return isSamplerValueType(stored);
    }
    // A matrix needs an exact match even when conversion is allowed, since its slot holds a
    // pointer and not sixteen floats.
    if (!convert || caller == ESPVT_FLOAT4X4)
    {
        return stored == caller;
    }
    // The row is the stored type and the bit is the caller's type. Reads and writes share this
    // look-up, so one table entry permits both directions.
    return (Inspection::Convertions[stored] & (1u << caller)) != 0;
}

// A float channel as a colour byte, saturated to 0..255 (NaN gives 0).
std::uint8_t toColorByte(float component)
{
    const float scaled = component * 255.0f;
    // Written as a negated test because comparisons with NaN are false, which brings NaN into this
    // branch along with zero and negatives.
    if (!(scaled > 0.0f))
    {
        return 0;
    }
    // The upper bound is tested before the cast, as a float outside the target's range has no
    // defined result. The cast truncates: 0.5 scales to 127.5 and gives 127.
    return scaled >= 255.0f ? 255 : static_cast<std::uint8_t>(scaled);
}

// Converts one numeric element; the pair of types has passed the type test.
void convertElement(std::uint32_t from, const void* source, std::uint32_t to, void* target)
{
    if (from == to)
    {
        std::memcpy(target, source, Inspection::ValueTypeSize[to]);
        return;
    }
    if (from == ESPVT_INT && to == ESPVT_FLOAT)
    {
        std::int32_t value;
        std::memcpy(&value, source, 4);
        const float converted = static_cast<float>(value);
        std::memcpy(target, &converted, 4);
        return;
    }
    if (from == ESPVT_FLOAT && to == ESPVT_INT)
    {
        float value;
        std::memcpy(&value, source, 4);
        // Drops the fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
        const std::int32_t converted = static_cast<std::int32_t>(value);
        std::memcpy(target, &converted, 4);
        return;
    }
    if (from == ESPVT_COLOR)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(source);
        float channels[4];
        for (int i = 0; i < 4; ++i)
        {
            // Channels keep their order in memory, byte i becoming float i; a byte of 51 gives
            // 0.2.
            channels[i] = static_cast<float>(bytes[i]) * (1.0f / 255.0f);
        }
        std::memcpy(target, channels, 16);
        return;
    }
    if (to == ESPVT_COLOR)
    {
        float channels[4];
        std::memcpy(channels, source, 16);
        auto* bytes = static_cast<std::uint8_t*>(target);
        for (int i = 0; i < 4; ++i)
        {
            bytes[i] = toColorByte(channels[i]);
        }
        return;
    }
    // float4 and colorf share their four floats.
    std::memcpy(target, source, 16);
}

} // namespace

bool differs(std::uint32_t type, const std::uint8_t* stored, const void* newValue)
{
    const auto* value = static_cast<const std::uint8_t*>(newValue);
    const std::uint32_t size = Inspection::ValueTypeSize[type];
    if (Inspection::ValueTypeBaseType[type] != ESPVT_FLOAT)
    {
        return std::memcmp(stored, value, size) != 0;
    }
    for (std::uint32_t at = 0; at < size; at += 4)
    {
        float a;
        float b;
        std::memcpy(&a, stored + at, 4);
        std::memcpy(&b, value + at, 4);
        // Colours get a tolerance, other floats none: 0.5 against 0.5000005 is unchanged for
        // colorf but a change for float4. The negated form makes a NaN channel count as changed.
        if (type == ESPVT_COLORF ? !(std::fabs(a - b) <= ColorfTolerance) : a != b)
        {
            return true;
        }
    }
    return false;
}

namespace
{

// The matrix-slot rules: only the identity flag decides whether a slot holds
// a pooled matrix or stays null.
void setMatrixSlot(std::uint8_t* slot, const Matrix& matrix)
{
    Matrix* held = loadPointer<Matrix>(slot);
    if (held)
    {
        // An identity gives its allocation back and leaves null, so identity slots cost no pool
        // memory. A matrix with identity values but a cleared flag is stored like any other.
        if (matrix.getIdentityFlag())
        {
            memory::Matrix4Pool.free(held);
            storePointer<Matrix>(slot, nullptr);
            return;
        }
        *held = matrix;
        return;
    }
    // An identity written to an empty slot needs no work, as null already stands for it.
    if (!matrix.getIdentityFlag())
    {
        storePointer(slot, new (memory::Matrix4Pool.malloc()) Matrix(matrix));
    }
}

// Expands a null slot to the identity, so readers cannot tell whether a matrix was allocated.
void getMatrixSlot(const std::uint8_t* slot, Matrix& out)
{
    const Matrix* held = loadPointer<Matrix>(slot);
    out = held ? *held : core::IdentityMatrix;
}

// Returns the slot to the identity. Storing null after the free makes a repeated call do nothing
// instead of freeing the matrix twice.
void clearMatrixSlot(std::uint8_t* slot)
{
    if (Matrix* held = loadPointer<Matrix>(slot))
    {
        memory::Matrix4Pool.free(held);
        storePointer<Matrix>(slot, nullptr);
    }
}

// Looks at the values when the flag is not set, unlike setMatrixSlot. readElement uses it so that
// a matrix read from attributes, off by no more than 1e-6 per component, still becomes a null
// slot.
bool isNearIdentity(const Matrix& matrix)
{
    if (matrix.getIdentityFlag())
    {
        return true;
    }
    for (int i = 0; i < 16; ++i)
    {
        // Indices 0, 5, 10 and 15 are the diagonal of the sixteen components.
        const float expected = i % 5 == 0 ? 1.0f : 0.0f;
        if (!(std::fabs(matrix[i] - expected) <= 1e-6f))
        {
            return false;
        }
    }
    return true;
}

// Replaces the slot's reference and tells whether the pointer changed. The new texture is grabbed
// and stored before the old one is dropped, so whatever the drop destroys, the new texture is
// still held and the slot no longer points at the old one.
bool assignTexture(std::uint8_t* slot, ITexture* texture)
{
    ITexture* old = loadPointer<ITexture>(slot);
    if (old == texture)
    {
        return false;
    }
    if (texture)
    {
        grabTexture(texture);
    }
    storePointer(slot, texture);
    if (old)
    {
        dropTexture(old);
    }
    return true;
}

// Follows the order of assignTexture: grab, store, drop. Passing null just releases the slot's
// reference, which is how dropParameter uses it.
bool assignLight(std::uint8_t* slot, CLight* light)
{
    CLight* old = loadPointer<CLight>(slot);
    if (old == light)
    {
        return false;
    }
    if (light)
    {
        light->grab();
    }
    storePointer(slot, light);
    if (old)
    {
        old->drop();
    }
    return true;
}

// Null fits any sampler, which lets callers clear a slot; testing it first also keeps
// getSamplerValueType from dereferencing it.
bool textureFits(const SShaderParameterDef& def, const ITexture* texture)
{
    return !texture || getSamplerValueType(texture) == def.ValueType;
}

// The texture must not be null, since its type is read for the message. Callers come here after
// textureFits has failed, which null cannot cause.
void logTextureMismatch(const SShaderParameterDef& def, const ITexture* texture)
{
    const char* const* names = core::getStrings<E_SHADER_PARAMETER_VALUE_TYPE>();
    const char* parameterType = def.ValueType < ESPVT_COUNT ? names[def.ValueType] : "unknown";
    os::Printer::logf(ELL_ERROR, "Material Parameter Error: trying to set parameter %s of type %s from type %s",
                      def.Name.c_str(), parameterType, names[getSamplerValueType(texture)]);
}

// Stores one caller handle into a handle slot; false when a texture does not
// fit the sampler.
SSetResult setHandle(const SShaderParameterDef& def, std::uint8_t* slot, const void* value)
{
    if (def.ValueType == ESPVT_FLOAT4X4)
    {
        setMatrixSlot(slot, *static_cast<const Matrix*>(value));
        // Matrices are reported dirty without a comparison, whereas lights and textures are dirty
        // when the pointer differs.
        return {true, true};
    }
    if (def.ValueType == ESPVT_LIGHT)
    {
        return {true, assignLight(slot, static_cast<const LightHandle*>(value)->get())};
    }
    ITexture* texture = static_cast<const TextureHandle*>(value)->get();
    if (!textureFits(def, texture))
    {
        // The default result has ok and dirty false, and the slot keeps its previous texture.
        return {};
    }
    return {true, assignTexture(slot, texture)};
}

// The caller's object is assigned to, so it must already be constructed. Handles take a reference
// of their own and release what they held before; matrices are copied out.
void getHandle(const SShaderParameterDef& def, const std::uint8_t* slot, void* value)
{
    if (def.ValueType == ESPVT_FLOAT4X4)
    {
        getMatrixSlot(slot, *static_cast<Matrix*>(value));
    }
    else if (def.ValueType == ESPVT_LIGHT)
    {
        *static_cast<LightHandle*>(value) = loadPointer<CLight>(slot);
    }
    else
    {
        assignTextureHandle(value, loadPointer<ITexture>(slot));
    }
}

// A texture of the wrong kind is logged and its slot left alone, and the loop goes on with the
// next element. Matrices and lights cannot fail in setHandle, so the cast to a texture handle in
// the error branch is valid.
void setHandleArray(const SShaderParameterDef& def, std::uint8_t* block, const std::uint8_t* values,
                    std::int32_t stride)
{
    for (std::uint32_t k = 0; k < def.ArraySize; ++k)
    {
        const std::uint8_t* value = values + std::ptrdiff_t{stride} * k;
        if (!setHandle(def, elementAt(def, block, k), value).ok)
        {
            logTextureMismatch(def, static_cast<const TextureHandle*>(static_cast<const void*>(value))->get());
        }
    }
}

} // namespace

// Handle types differ from getElementSize here: a caller's matrix is a whole Matrix object, while
// the slot holds just a pointer. The array functions use this as the step between tightly packed
// caller handles.
std::uint32_t getCallerElementSize(E_SHADER_PARAMETER_VALUE_TYPE callerType)
{
    if (callerType == ESPVT_FLOAT4X4)
    {
        return sizeof(Matrix);
    }
    if (isSamplerValueType(callerType))
    {
        return sizeof(TextureHandle);
    }
    if (callerType == ESPVT_LIGHT)
    {
        return sizeof(LightHandle);
    }
    return Inspection::ValueTypeSize[callerType];
}

bool isUntypedValueType(std::uint32_t callerType)
{
    return callerType >= ESPVT_INT && callerType < ESPVT_COUNT && callerType != ESPVT_FLOAT2X2 &&
           callerType != ESPVT_FLOAT3X3;
}

// Writes one element after the type and index tests; a failed test leaves the block untouched. The
// compare flag affects plain values alone, because handle slots report their own changes through
// setHandle.
SSetResult setElement(const SShaderParameterDef& def, std::uint8_t* block, std::uint32_t index,
                      E_SHADER_PARAMETER_VALUE_TYPE callerType, const void* value, bool convert, bool compare)
{
    if (!passesTypeTest(def.ValueType, callerType, convert) || index >= def.ArraySize)
    {
        return {};
    }
    std::uint8_t* slot = elementAt(def, block, index);
    if (isHandleType(def.ValueType))
    {
        return setHandle(def, slot, value);
    }
    // Converts into a buffer first so that the comparison sees the stored type. A float 2.9
    // written to an int slot holding 2 converts to 2 and is not a change.
    std::uint8_t converted[MaxElementSize];
    convertElement(callerType, value, def.ValueType, converted);
    // Must run before the copy below, which overwrites the old value. With compare off, dirty
    // stays false.
    const bool changed = compare && differs(def.ValueType, slot, converted);
    std::memcpy(slot, converted, def.getElementSize());
    return {true, changed};
}

// The reverse of setElement, converting straight into the caller's memory. On failure the caller's
// value is not touched.
bool getElement(const SShaderParameterDef& def, const std::uint8_t* block, std::uint32_t index,
                E_SHADER_PARAMETER_VALUE_TYPE callerType, void* value, bool convert)
{
    if (!passesTypeTest(def.ValueType, callerType, convert) || index >= def.ArraySize)
    {
        return false;
    }
    const std::uint8_t* slot = elementAt(def, block, index);
    if (isHandleType(def.ValueType))
    {
        getHandle(def, slot, value);
        return true;
    }
    convertElement(def.ValueType, slot, callerType, value);
    return true;
}

// Writes ArraySize elements, so the caller's data must cover that many; the stride is in bytes.
// Once the type test passes the result is ok and dirty, without comparing values and even if
// single textures were refused.
SSetResult setArray(const SShaderParameterDef& def, std::uint8_t* block, E_SHADER_PARAMETER_VALUE_TYPE callerType,
                    const void* values, std::int32_t stride, bool convert)
{
    if (!passesTypeTest(def.ValueType, callerType, convert))
    {
        return {};
    }
    const auto* source = static_cast<const std::uint8_t*>(values);
    const std::uint32_t callerSize = getCallerElementSize(callerType);
    if (isHandleType(def.ValueType))
    {
        // Converting forms of textures and lights move nothing with stride 0.
        if (stride == 0 && convert && def.ValueType != ESPVT_FLOAT4X4)
        {
            return {true, true};
        }
        setHandleArray(def, block, source, stride == 0 ? static_cast<std::int32_t>(callerSize) : stride);
        return {true, true};
    }
    const std::uint32_t size = def.getElementSize();
    const bool sameType = callerType == def.ValueType;
    // Tightly packed elements of the same type go in one copy: four float3 elements are 48 bytes.
    if (sameType && (stride == 0 || stride == static_cast<std::int32_t>(size)))
    {
        std::memcpy(elementAt(def, block, 0), source, std::size_t{size} * def.ArraySize);
        return {true, true};
    }
    // Same-type data with stride 0 was copied above, so this is reached when the types differ; no
    // element is written, yet the result is still ok and dirty.
    if (stride == 0)
    {
        return {true, true};
    }
    for (std::uint32_t k = 0; k < def.ArraySize; ++k)
    {
        convertElement(callerType, source + std::ptrdiff_t{stride} * k, def.ValueType, elementAt(def, block, k));
    }
    return {true, true};
}

// Mirrors setArray, including its meanings of stride 0. The target needs room for ArraySize
// elements at the given stride.
bool getArray(const SShaderParameterDef& def, const std::uint8_t* block, E_SHADER_PARAMETER_VALUE_TYPE callerType,
              void* values, std::int32_t stride, bool convert)
{
    if (!passesTypeTest(def.ValueType, callerType, convert))
    {
        return false;
    }
    auto* target = static_cast<std::uint8_t*>(values);
    const std::uint32_t callerSize = getCallerElementSize(callerType);
    if (isHandleType(def.ValueType))
    {
        // Leaves the caller's texture or light handles as they were and still reports success.
        if (stride == 0 && convert && def.ValueType != ESPVT_FLOAT4X4)
        {
            return true;
        }
        const std::int32_t step = stride == 0 ? static_cast<std::int32_t>(callerSize) : stride;
        for (std::uint32_t k = 0; k < def.ArraySize; ++k)
        {
            getHandle(def, elementAt(def, block, k), target + std::ptrdiff_t{step} * k);
        }
        return true;
    }
    const std::uint32_t size = def.getElementSize();
    if (callerType == def.ValueType && (stride == 0 || stride == static_cast<std::int32_t>(size)))
    {
        std::memcpy(target, elementAt(def, block, 0), std::size_t{size} * def.ArraySize);
        return true;
    }
    if (stride == 0)
    {
        return true;
    }
    for (std::uint32_t k = 0; k < def.ArraySize; ++k)
    {
        convertElement(def.ValueType, elementAt(def, block, k), callerType, target + std::ptrdiff_t{stride} * k);
    }
    return true;
}

// Writes one scalar inside an element. No conversion takes place: the base type must match
// exactly, and the component must lie below the number of scalars in the stored type.
SSetResult setComponent(const SShaderParameterDef& def, std::uint8_t* block, std::uint32_t index,
                        E_SHADER_PARAMETER_VALUE_TYPE baseType, std::uint8_t component, const void* value,
                        bool compare)
{
    if (def.ValueType >= ESPVT_COUNT || Inspection::ValueTypeBaseType[def.ValueType] != baseType ||
        component >= Inspection::ValueTypeArraySize[def.ValueType] || index >= def.ArraySize)
    {
        return {};
    }
    std::uint8_t* slot = elementAt(def, block, index);
    if (def.ValueType == ESPVT_FLOAT4X4)
    {
        Matrix* held = loadPointer<Matrix>(slot);
        // Filling an empty slot counts as a change even if the value equals the identity's, for
        // example 1 at component 0, because the slot goes from null to an allocated matrix.
        const bool created = held == nullptr;
        if (created)
        {
            held = new (memory::Matrix4Pool.malloc()) Matrix(core::IdentityMatrix);
            storePointer(slot, held);
        }
        // Once a component is written by hand the matrix may no longer be the identity, and a flag
        // left set would make flag-based code such as isNearIdentity ignore the new value.
        held->setIdentityFlag(false);
        float newValue;
        std::memcpy(&newValue, value, 4);
        const bool changed = created || (*held)[component] != newValue;
        (*held)[component] = newValue;
        return {true, compare && changed};
    }
    const std::uint32_t componentSize = baseType == ESPVT_UBYTE ? 1 : 4;
    // Component 2 lies at byte 8 of a float or int element, but at byte 2 of a ubyte one.
    std::uint8_t* at = slot + std::size_t{component} * componentSize;
    bool changed = std::memcmp(at, value, componentSize) != 0;
    // Floats are compared again by value, replacing the byte result: -0.0 over 0.0 is no change.
    // Unlike differs, this applies no tolerance to colorf.
    if (baseType == ESPVT_FLOAT)
    {
        float a;
        float b;
        std::memcpy(&a, at, 4);
        std::memcpy(&b, value, 4);
        changed = a != b;
    }
    std::memcpy(at, value, componentSize);
    return {true, compare && changed};
}

// Makes a block whose bytes were copied from another own its handles. Textures and lights are
// shared by one more reference, while matrices are duplicated because each slot frees its own.
// Null slots stay null.
void grabParameter(const SShaderParameterDef& def, std::uint8_t* block)
{
    if (!isHandleType(def.ValueType))
    {
        return;
    }
    for (std::uint32_t k = 0; k < def.ArraySize; ++k)
    {
        std::uint8_t* slot = elementAt(def, block, k);
        if (def.ValueType == ESPVT_FLOAT4X4)
        {
            // The old matrix belongs to the block these bytes were copied from.
            if (const Matrix* shared = loadPointer<Matrix>(slot))
            {
                storePointer(slot, new (memory::Matrix4Pool.malloc()) Matrix(*shared));
            }
        }
        else if (def.ValueType == ESPVT_LIGHT)
        {
            if (CLight* light = loadPointer<CLight>(slot))
            {
                light->grab();
            }
        }
        else if (ITexture* texture = loadPointer<ITexture>(slot))
        {
            grabTexture(texture);
        }
    }
}

// Releases what the handle slots hold and leaves them null, so a second call finds nothing to
// release.
void dropParameter(const SShaderParameterDef& def, std::uint8_t* block)
{
    if (!isHandleType(def.ValueType))
    {
        return;
    }
    for (std::uint32_t k = 0; k < def.ArraySize; ++k)
    {
        std::uint8_t* slot = elementAt(def, block, k);
        if (def.ValueType == ESPVT_FLOAT4X4)
        {
            clearMatrixSlot(slot);
        }
        else if (def.ValueType == ESPVT_LIGHT)
        {
            assignLight(slot, nullptr);
        }
        else
        {
            assignTexture(slot, nullptr);
        }
    }
}

// Resets element 0 of the parameter and leaves later array elements as they are. Four-channel
// colours and float4 become all ones, handles become null, and the remaining types become zero,
// except 2x2 and 3x3 matrices, which keep their contents.
void initParameterToIdentity(const SShaderParameterDef& def, std::uint8_t* block)
{
    if (def.ArraySize == 0 || def.ValueType >= ESPVT_COUNT)
    {
        return;
    }
    std::uint8_t* slot = elementAt(def, block, 0);
    switch (def.ValueType)
    {
    case ESPVT_FLOAT2X2:
    case ESPVT_FLOAT3X3:
        return;
    case ESPVT_FLOAT4:
    case ESPVT_COLORF:
    {
        const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        std::memcpy(slot, ones, 16);
        return;
    }
    case ESPVT_COLOR:
        std::memset(slot, 0xFF, 4);
        return;
    case ESPVT_FLOAT4X4:
        // Null is the stored form of the identity, so freeing the matrix is enough.
        clearMatrixSlot(slot);
        return;
    case ESPVT_LIGHT:
        assignLight(slot, nullptr);
        return;
    default:
        break;
    }
    if (isSamplerValueType(def.ValueType))
    {
        assignTexture(slot, nullptr);
        return;
    }
    std::memset(slot, 0, def.getElementSize());
}

namespace
{

// A lone element is named "value", an array element "[0]", "[1]" and so on. The longest index,
// "[4294967295]", takes 13 bytes with its terminator and fits the buffer.
void elementKey(const SShaderParameterDef& def, std::uint32_t k, char (&key)[16])
{
    if (def.ArraySize == 1)
    {
        std::snprintf(key, sizeof(key), "value");
    }
    else
    {
        std::snprintf(key, sizeof(key), "[%u]", k);
    }
}

// Copies the slot into a typed local before passing it on, since the block's bytes may not be
// aligned for that type.
void writeElement(const SShaderParameterDef& def, const std::uint8_t* slot, const char* key, io::IAttributes* out)
{
    switch (def.ValueType)
    {
    case ESPVT_INT:
    {
        std::int32_t v;
        std::memcpy(&v, slot, sizeof(v));
        out->addInt(key, v, false);
        return;
    }
    case ESPVT_INT2:
    {
        core::vector2di v;
        std::memcpy(&v, slot, sizeof(v));
        out->addVector2di(key, v, false);
        return;
    }
    case ESPVT_INT3:
    {
        core::vector3di v;
        std::memcpy(&v, slot, sizeof(v));
        out->addVector3di(key, v, false);
        return;
    }
    case ESPVT_INT4:
    {
        core::vector4d<std::int32_t> v;
        std::memcpy(&v, slot, sizeof(v));
        out->addVector4di(key, v, false);
        return;
    }
    case ESPVT_FLOAT:
    {
        float v;
        std::memcpy(&v, slot, sizeof(v));
        out->addFloat(key, v, false);
        return;
    }
    case ESPVT_FLOAT2:
    {
        core::vector2df v;
        std::memcpy(&v, slot, sizeof(v));
        out->addVector2d(key, v, false);
        return;
    }
    case ESPVT_FLOAT3:
    {
        core::vector3df v;
        std::memcpy(&v, slot, sizeof(v));
        out->addVector3d(key, v, false);
        return;
    }
    case ESPVT_FLOAT4:
    {
        core::vector4df v;
        std::memcpy(&v, slot, sizeof(v));
        out->addVector4d(key, v, false);
        return;
    }
    case ESPVT_FLOAT4X4:
    {
        Matrix m;
        // Writes a null slot as a full identity matrix, so the attributes carry sixteen values
        // either way.
        getMatrixSlot(slot, m);
        out->addMatrix(key, m, false);
        return;
    }
    case ESPVT_COLOR:
    {
        std::uint32_t word;
        std::memcpy(&word, slot, sizeof(word));
        out->addColor(key, SColor(word), false);
        return;
    }
    case ESPVT_COLORF:
    {
        SColorf v;
        std::memcpy(&v, slot, sizeof(v));
        out->addColorf(key, v, false);
        return;
    }
    case ESPVT_LIGHT:
        out->addLight(key, LightHandle(loadPointer<CLight>(slot)), false);
        return;
    default:
        if (isSamplerValueType(def.ValueType))
        {
            writeTextureElement(loadPointer<ITexture>(slot), key, out);
        }
        return;
    }
}

// Finds its value by position and not by key, so it depends on the order in which
// serializeParameter wrote the group.
void readElement(const SShaderParameterDef& def, std::uint8_t* slot, std::int32_t position, io::IAttributes* in)
{
    switch (def.ValueType)
    {
    case ESPVT_INT:
    {
        const std::int32_t v = in->getInt(position);
        std::memcpy(slot, &v, sizeof(v));
        return;
    }
    case ESPVT_INT2:
    {
        const core::vector2di v = in->getVector2di(position);
        std::memcpy(slot, &v, sizeof(v));
        return;
    }
    case ESPVT_INT3:
    {
        const core::vector3di v = in->getVector3di(position);
        std::memcpy(slot, &v, sizeof(v));
        return;
    }
    case ESPVT_INT4:
    {
        const core::vector4d<std::int32_t> v = in->getVector4di(position);
        std::memcpy(slot, &v, sizeof(v));
        return;
    }
    case ESPVT_FLOAT:
    {
        const float v = in->getFloat(position);
        std::memcpy(slot, &v, sizeof(v));
        return;
    }
    case ESPVT_FLOAT2:
    {
        const core::vector2df v = in->getVector2d(position);
        std::memcpy(slot, &v, sizeof(v));
        return;
    }
    case ESPVT_FLOAT3:
    {
        const core::vector3df v = in->getVector3d(position);
        std::memcpy(slot, &v, sizeof(v));
        return;
    }
    case ESPVT_FLOAT4:
    {
        const core::vector4df v = in->getVector4d(position);
        std::memcpy(slot, &v, sizeof(v));
        return;
    }
    case ESPVT_FLOAT4X4:
    {
        const Matrix m = in->getMatrix(position);
        // Frees the old matrix first, because the store below would overwrite the pointer without
        // releasing it.
        clearMatrixSlot(slot);
        if (!isNearIdentity(m))
        {
            storePointer(slot, new (memory::Matrix4Pool.malloc()) Matrix(m));
        }
        return;
    }
    case ESPVT_COLOR:
    {
        const std::uint32_t word = in->getColor(position).color;
        std::memcpy(slot, &word, sizeof(word));
        return;
    }
    case ESPVT_COLORF:
    {
        const SColorf v = in->getColorf(position);
        std::memcpy(slot, &v, sizeof(v));
        return;
    }
    case ESPVT_LIGHT:
        // assignLight takes the slot's own reference while the handle returned by getLight still
        // exists.
        assignLight(slot, in->getLight(position).get());
        return;
    default:
        break;
    }
    if (isSamplerValueType(def.ValueType))
    {
        // A texture from a file goes through the setter's sampler test.
        ITexture* texture = readTextureElement(position, in);
        if (textureFits(def, texture))
        {
            assignTexture(slot, texture);
        }
        else
        {
            logTextureMismatch(def, texture);
        }
        // The slot took its own reference if the texture was accepted, so the one that came with
        // the read is given back in both cases.
        if (texture)
        {
            dropTexture(texture);
        }
    }
}

// Position of element 0 in a parameter's group, after Type, Value Type and
// Array Size.
constexpr std::int32_t FirstValuePosition = 3;

} // namespace

// Writes three header entries and then the elements. Adding or reordering header entries would
// shift the positions that deserializeParameter reads, so FirstValuePosition must change with
// them.
void serializeParameter(const SShaderParameterDef& def, const std::uint8_t* block, io::IAttributes* out)
{
    out->push(def.Name.c_str());
    out->addEnum("Type", def.Type, core::getStrings<E_SHADER_PARAMETER_TYPE>(), true);
    out->addEnum("Value Type", def.ValueType, core::getStrings<E_SHADER_PARAMETER_VALUE_TYPE>(), true);
    out->addInt("Array Size", static_cast<std::int32_t>(def.ArraySize), true);
    if (def.ValueType < ESPVT_COUNT)
    {
        for (std::uint32_t k = 0; k < def.ArraySize; ++k)
        {
            char key[16];
            elementKey(def, k, key);
            writeElement(def, elementAt(def, block, k), key, out);
        }
    }
    out->pop();
}

// Takes type and element count from the definition, not from the stored header. Element k is read
// at position 3 + k, so element 2 comes from position 5.
void deserializeParameter(const SShaderParameterDef& def, std::uint8_t* block, io::IAttributes* in)
{
    in->push(def.Name.c_str());
    if (def.ValueType < ESPVT_COUNT)
    {
        for (std::uint32_t k = 0; k < def.ArraySize; ++k)
        {
            readElement(def, elementAt(def, block, k), FirstValuePosition + static_cast<std::int32_t>(k), in);
        }
    }
    in->pop();
}

} // namespace travik::video::detail::parameters
