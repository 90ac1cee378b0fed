/*
 * Gives an owner class typed and untyped access to parameters stored in one raw byte block. The
 * public overloads turn the caller's C++ type into a value type and end in setOne, getOne, setAll
 * or getAll, which look up the definition by id and either copy bytes inline or hand over to the
 * functions in the parameters namespace. Setters split their outcome in two: whether the value was
 * accepted, and whether the owner must be marked changed. The owner is reached by a static
 * downcast, so no virtual call is needed for it.
 */
#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/core/SColor.h"
#include "engine/core/math/vector2d.h"
#include "engine/core/math/vector3d.h"
#include "engine/core/math/vector4d.h"
#include "engine/video/material/MaterialParameterAccess.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace travik::video::detail
{

// The value type each accepted element type is bound to; textures stand for
// any of the four samplers.
template <class T> struct SIsValidSetMaterialParamaterOverload : std::false_type
{
};

// A type without a line below falls back to the false primary template, so passing a double or an
// unsigned int as an element fails to compile instead of having its bytes read as something else.
#define TRAVIK_MATERIAL_ELEMENT_TYPE(T, valueType)                                                                     \
    template <> struct SIsValidSetMaterialParamaterOverload<T> : std::true_type                                        \
    {                                                                                                                  \
        static constexpr E_SHADER_PARAMETER_VALUE_TYPE ValueType = valueType;                                          \
    };
TRAVIK_MATERIAL_ELEMENT_TYPE(std::int32_t, ESPVT_INT)
TRAVIK_MATERIAL_ELEMENT_TYPE(core::vector2d<std::int32_t>, ESPVT_INT2)
TRAVIK_MATERIAL_ELEMENT_TYPE(core::vector3d<std::int32_t>, ESPVT_INT3)
TRAVIK_MATERIAL_ELEMENT_TYPE(core::vector4d<std::int32_t>, ESPVT_INT4)
TRAVIK_MATERIAL_ELEMENT_TYPE(float, ESPVT_FLOAT)
TRAVIK_MATERIAL_ELEMENT_TYPE(core::vector2d<float>, ESPVT_FLOAT2)
TRAVIK_MATERIAL_ELEMENT_TYPE(core::vector3d<float>, ESPVT_FLOAT3)
TRAVIK_MATERIAL_ELEMENT_TYPE(core::vector4d<float>, ESPVT_FLOAT4)
TRAVIK_MATERIAL_ELEMENT_TYPE(core::CMatrix4<float>, ESPVT_FLOAT4X4)
TRAVIK_MATERIAL_ELEMENT_TYPE(boost::intrusive_ptr<ITexture>, ESPVT_SAMPLER2D)
TRAVIK_MATERIAL_ELEMENT_TYPE(SColor, ESPVT_COLOR)
TRAVIK_MATERIAL_ELEMENT_TYPE(SColorf, ESPVT_COLORF)
TRAVIK_MATERIAL_ELEMENT_TYPE(boost::intrusive_ptr<CLight>, ESPVT_LIGHT)
#undef TRAVIK_MATERIAL_ELEMENT_TYPE

// The scalars the per-component accessors take, with their base type.
template <class T> struct SIsValidSetMaterialParameterElementOverload : std::false_type
{
};
// Components are scalars, so a vector or a colour is reached here through the base type of its
// parts, not through its own value type.
template <> struct SIsValidSetMaterialParameterElementOverload<float> : std::true_type
{
    static constexpr E_SHADER_PARAMETER_VALUE_TYPE BaseType = ESPVT_FLOAT;
};
template <> struct SIsValidSetMaterialParameterElementOverload<std::int32_t> : std::true_type
{
    static constexpr E_SHADER_PARAMETER_VALUE_TYPE BaseType = ESPVT_INT;
};
template <> struct SIsValidSetMaterialParameterElementOverload<unsigned char> : std::true_type
{
    static constexpr E_SHADER_PARAMETER_VALUE_TYPE BaseType = ESPVT_UBYTE;
};

// Constrains the overloads below. Because values travel on as void pointers, this check is the
// last point at which the compiler can reject a wrong element type.
template <class T>
concept MaterialElement = SIsValidSetMaterialParamaterOverload<T>::value;
template <class T>
concept MaterialComponent = SIsValidSetMaterialParameterElementOverload<T>::value;

// Typed access to the value block of an owner (a material, a renderer's
// defaults or the global manager). The owner supplies getParameterDef,
// getParameterBlock, setDirty, forEachParameterId and DetectsChanges (whether
// a set compares before it marks the owner changed).
template <class Owner, class Base> class IMaterialParameters : public Base
{
public:
    using Matrix = core::CMatrix4<float>;

    // Needs the id of a known parameter and an index below its ArraySize; otherwise it returns
    // false. The value type is fixed at compile time from T, and it must describe T exactly, since
    // setOne copies as many bytes as the parameter's element has.
    template <MaterialElement T> bool setParameter(std::uint16_t id, std::uint32_t index, const T& value)
    {
        return setOne(id, index, typeOf<T>(), &value, false);
    }
    template <MaterialElement T> bool getParameter(std::uint16_t id, std::uint32_t index, T& value) const
    {
        return getOne(id, index, typeOf<T>(), &value, false);
    }
    // Differs from setParameter only in the convert flag. When the stored type already equals T
    // and is a plain number, both take the same inline copy and no conversion is tried.
    template <MaterialElement T> bool setParameterCvt(std::uint16_t id, std::uint32_t index, const T& value)
    {
        return setOne(id, index, typeOf<T>(), &value, true);
    }
    template <MaterialElement T> bool getParameterCvt(std::uint16_t id, std::uint32_t index, T& value) const
    {
        return getOne(id, index, typeOf<T>(), &value, true);
    }

    // Element 0 of a matrix parameter.
    bool setParameter(std::uint16_t id, const Matrix& value) { return setParameter(id, 0u, value); }
    // The unsigned 0u selects the indexed template with T deduced as the matrix type, so this does
    // not call itself.
    bool getParameter(std::uint16_t id, Matrix& value) const { return getParameter(id, 0u, value); }

    // Addresses the parameter as a whole, without an index. The stride is passed on unchanged, and
    // there is no inline path here even for plain numbers.
    template <MaterialElement T> bool setParameter(std::uint16_t id, const T* values, std::int32_t stride)
    {
        return setAll(id, typeOf<T>(), values, stride, false);
    }
    template <MaterialElement T> bool getParameter(std::uint16_t id, T* values, std::int32_t stride) const
    {
        return getAll(id, typeOf<T>(), values, stride, false);
    }
    template <MaterialElement T> bool setParameterCvt(std::uint16_t id, const T* values, std::int32_t stride)
    {
        return setAll(id, typeOf<T>(), values, stride, true);
    }
    template <MaterialElement T> bool getParameterCvt(std::uint16_t id, T* values, std::int32_t stride) const
    {
        return getAll(id, typeOf<T>(), values, stride, true);
    }

    // Untyped forms: type names the caller's element type.
    bool setParameter(std::uint16_t id, std::uint32_t index, E_SHADER_PARAMETER_VALUE_TYPE type, const void* value)
    {
        // The type check comes first and short-circuits, so a rejected type returns false before
        // the id is looked up or the value pointer is used. The other untyped forms follow the
        // same pattern.
        return parameters::isUntypedValueType(type) && setOne(id, index, type, value, false);
    }
    bool getParameter(std::uint16_t id, std::uint32_t index, E_SHADER_PARAMETER_VALUE_TYPE type, void* value) const
    {
        return parameters::isUntypedValueType(type) && getOne(id, index, type, value, false);
    }
    bool setParameterCvt(std::uint16_t id, std::uint32_t index, E_SHADER_PARAMETER_VALUE_TYPE type,
                         const void* value)
    {
        return parameters::isUntypedValueType(type) && setOne(id, index, type, value, true);
    }
    bool getParameterCvt(std::uint16_t id, std::uint32_t index, E_SHADER_PARAMETER_VALUE_TYPE type,
                         void* value) const
    {
        return parameters::isUntypedValueType(type) && getOne(id, index, type, value, true);
    }
    bool setParameter(std::uint16_t id, E_SHADER_PARAMETER_VALUE_TYPE type, const void* values, std::int32_t stride)
    {
        return parameters::isUntypedValueType(type) && setAll(id, type, values, stride, false);
    }
    bool getParameter(std::uint16_t id, E_SHADER_PARAMETER_VALUE_TYPE type, void* values, std::int32_t stride) const
    {
        return parameters::isUntypedValueType(type) && getAll(id, type, values, stride, false);
    }
    bool setParameterCvt(std::uint16_t id, E_SHADER_PARAMETER_VALUE_TYPE type, const void* values,
                         std::int32_t stride)
    {
        return parameters::isUntypedValueType(type) && setAll(id, type, values, stride, true);
    }
    bool getParameterCvt(std::uint16_t id, E_SHADER_PARAMETER_VALUE_TYPE type, void* values,
                         std::int32_t stride) const
    {
        return parameters::isUntypedValueType(type) && getAll(id, type, values, stride, true);
    }

    // One component of one element; the only way to reach ubyte, float2x2
    // and float3x3 parameters.
    template <MaterialComponent T>
    bool setParameterElement(std::uint16_t id, std::uint32_t index, std::uint8_t component, T value)
    {
        const SShaderParameterDef* def = getThis()->getParameterDef(id);
        if (!def)
        {
            return false;
        }
        // The base type of T goes along with the component number, so setComponent can judge both
        // against the definition. The address is that of the local copy of value, which lives
        // until the call returns.
        const parameters::SSetResult result =
            parameters::setComponent(*def, block(), index, SIsValidSetMaterialParameterElementOverload<T>::BaseType,
                                     component, &value, Owner::DetectsChanges);
        // ok and dirty are independent: a write can be accepted without marking the owner.
        markIf(result.dirty);
        return result.ok;
    }

    // Makes the block own the references a raw byte copy brought in.
    void grabParameters()
    {
        // Meant to run once after each raw copy, since such a copy duplicates pointers without
        // counting them. Ids without a definition are skipped by apply.
        getThis()->forEachParameterId([this](std::uint16_t id) { apply(id, parameters::grabParameter); });
    }
    void dropParameter(std::uint16_t id) { apply(id, parameters::dropParameter); }
    void dropParameters()
    {
        // Goes through the same ids as grabParameters, so what one pass takes the other can give
        // back.
        getThis()->forEachParameterId([this](std::uint16_t id) { dropParameter(id); });
    }
    void initParametersToIdentity()
    {
        // Like grabbing and dropping, this goes through apply, which does not call markIf; a
        // caller that needs the owner marked must do it separately.
        getThis()->forEachParameterId([this](std::uint16_t id) { apply(id, parameters::initParameterToIdentity); });
    }
    void serializeAttributes(io::IAttributes* out) const
    {
        getThis()->forEachParameterId([this, out](std::uint16_t id) {
            if (const SShaderParameterDef* def = getThis()->getParameterDef(id))
            {
                parameters::serializeParameter(*def, getThis()->getParameterBlock(), out);
            }
        });
    }
    // Reading neither compares nor marks the owner changed.
    void deserializeAttributes(io::IAttributes* in)
    {
        getThis()->forEachParameterId([this, in](std::uint16_t id) {
            if (const SShaderParameterDef* def = getThis()->getParameterDef(id))
            {
                parameters::deserializeParameter(*def, block(), in);
            }
        });
    }

protected:
    // The cast holds because Owner itself derives from this template with Owner as its argument. A
    // different class must not derive from the same instantiation, and this base's constructor and
    // destructor must not use the result, as the Owner part does not exist then.
    Owner* getThis() { return static_cast<Owner*>(this); }
    const Owner* getThis() const { return static_cast<const Owner*>(this); }

private:
    template <class T> static constexpr E_SHADER_PARAMETER_VALUE_TYPE typeOf()
    {
        // For a texture this yields ESPVT_SAMPLER2D whatever sampler the parameter has, so a cube
        // map parameter does not match by plain equality in setOne and is left to setElement.
        return SIsValidSetMaterialParamaterOverload<T>::ValueType;
    }

    std::uint8_t* block() { return getThis()->getParameterBlock(); }

    void markIf(bool dirty)
    {
        // The test is made at compile time: for an owner whose DetectsChanges is false the body is
        // discarded, so that owner is never marked from here and needs no setDirty.
        if constexpr (Owner::DetectsChanges)
        {
            if (dirty)
            {
                getThis()->setDirty();
            }
        }
    }

    template <class Operation> void apply(std::uint16_t id, Operation operation)
    {
        // An unknown id is silently ignored, which lets callers pass ids without checking them
        // first.
        if (const SShaderParameterDef* def = getThis()->getParameterDef(id))
        {
            operation(*def, block());
        }
    }

    bool setOne(std::uint16_t id, std::uint32_t index, E_SHADER_PARAMETER_VALUE_TYPE type, const void* value,
                bool convert)
    {
        const SShaderParameterDef* def = getThis()->getParameterDef(id);
        if (!def)
        {
            return false;
        }
        // Both conditions are needed. Matrices, textures and lights are stored as pointers, so a
        // byte copy of the caller's value would overwrite the handle; those go to setElement even
        // when the types are equal. The convert flag is irrelevant here because equal types need
        // no conversion.
        if (def->ValueType == type && parameters::isPlainValueType(type))
        {
            // The common case, kept inline: a number of the stored type.
            if (index >= def->ArraySize)
            {
                return false;
            }
            // Offset counts from the start of the block: with Offset 32 and elements of 16 bytes,
            // index 2 lies at 32 + 2 * 16 = 64. Widening the index first makes the product a
            // size_t.
            std::uint8_t* slot = block() + def->Offset + std::size_t{index} * def->getElementSize();
            // Must be worked out before the copy, after which slot and value would always be
            // equal. An owner that does not detect changes skips the comparison.
            const bool changed = Owner::DetectsChanges && parameters::differs(type, slot, value);
            std::memcpy(slot, value, def->getElementSize());
            // Setting a value that is already stored still returns true but leaves the owner
            // unmarked.
            markIf(changed);
            return true;
        }
        // Reached for types that differ and for types that are not plain; the convert flag tells
        // setElement whether the caller accepts a conversion.
        const parameters::SSetResult result =
            parameters::setElement(*def, block(), index, type, value, convert, Owner::DetectsChanges);
        markIf(result.dirty);
        return result.ok;
    }

    bool getOne(std::uint16_t id, std::uint32_t index, E_SHADER_PARAMETER_VALUE_TYPE type, void* value,
                bool convert) const
    {
        const SShaderParameterDef* def = getThis()->getParameterDef(id);
        if (def && def->ValueType == type && parameters::isPlainValueType(type))
        {
            if (index >= def->ArraySize)
            {
                return false;
            }
            // The caller's buffer must hold a full element. When the index is out of range, the
            // return above leaves it untouched.
            std::memcpy(value, getThis()->getParameterBlock() + def->Offset + std::size_t{index} * def->getElementSize(),
                        def->getElementSize());
            return true;
        }
        // A null definition ends the expression before it is dereferenced, so an unknown id gives
        // false here as well.
        return def && parameters::getElement(*def, getThis()->getParameterBlock(), index, type, value, convert);
    }

    bool setAll(std::uint16_t id, E_SHADER_PARAMETER_VALUE_TYPE type, const void* values, std::int32_t stride,
                bool convert)
    {
        const SShaderParameterDef* def = getThis()->getParameterDef(id);
        if (!def)
        {
            return false;
        }
        // Unlike setElement, setArray is not told whether the owner detects changes; markIf
        // applies that choice to its dirty result afterwards.
        const parameters::SSetResult result = parameters::setArray(*def, block(), type, values, stride, convert);
        markIf(result.dirty);
        return result.ok;
    }

    bool getAll(std::uint16_t id, E_SHADER_PARAMETER_VALUE_TYPE type, void* values, std::int32_t stride,
                bool convert) const
    {
        const SShaderParameterDef* def = getThis()->getParameterDef(id);
        return def && parameters::getArray(*def, getThis()->getParameterBlock(), type, values, stride, convert);
    }
};

} // namespace travik::video::detail
