#pragma once

#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/plane3d.h"
#include "engine/core/math/vector2d.h"
#include "engine/core/math/vector3d.h"
#include "engine/core/math/vector4d.h"

#include <cmath>

namespace travik::core
{
namespace detail
{

// Sixteen elements, index = 4 x column + row: the matrix acts on column vectors
// and the elements are laid out exactly as a column-major graphics API expects
// them. The identity flag is a shortcut only: when set, the elements are the
// identity; a cleared flag with identity elements is still valid.
template <class T> class CMatrix4Base
{
public:
    constexpr const T* pointer() const { return m_elements; }
    constexpr bool getIdentityFlag() const { return m_identityFlag; }
    // Only for callers that know the elements are the identity.
    void setIdentityFlag(bool flag) { m_identityFlag = flag; }

    // this = a x b, always computed in full; the flag is cleared. Either
    // argument may be this matrix.
    void setbyproduct_nocheck(const CMatrix4Base& a, const CMatrix4Base& b)
    {
        if (&a == this || &b == this)
        {
            const CMatrix4Base copyA = a;
            const CMatrix4Base copyB = b;
            multiply(copyA.m_elements, copyB.m_elements, m_elements);
        }
        else
        {
            multiply(a.m_elements, b.m_elements, m_elements);
        }
        m_identityFlag = false;
    }

protected:
    constexpr CMatrix4Base() : m_elements{}, m_identityFlag(false) {}

    T m_elements[16];
    bool m_identityFlag;

private:
    // Element 4c + r of out is the sum over k of a[4k + r] * b[4c + k]: column c
    // of out is the columns of a weighted by column c of b.
    static void multiply(const T* a, const T* b, T* out)
    {
        for (int c = 0; c < 4; ++c)
        {
            for (int r = 0; r < 4; ++r)
            {
                out[4 * c + r] = a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] +
                                 a[12 + r] * b[4 * c + 3];
            }
        }
    }
};

} // namespace detail

template <class T> class CMatrix4 : public detail::CMatrix4Base<T>
{
public:
    // The kinds of construction.
    enum eConstructor
    {
        EM4_NOTHING = 0,
        EM4_COPY = 1,
        EM4_IDENTITY = 2,
        EM4_TRANSPOSED = 3,
        EM4_INVERSE = 4,
        EM4_INVERSE_TRANSPOSED = 5
    };

    // Kinds 0 and 1 leave the elements zero with the flag cleared; the others
    // give the identity.
    constexpr explicit CMatrix4(eConstructor kind = EM4_IDENTITY)
    {
        if (kind >= EM4_IDENTITY)
        {
            setIdentityElements();
        }
    }

    // A source that cannot be inverted gives the zero matrix for the inverse kinds.
    CMatrix4(const CMatrix4& other, eConstructor kind);
    constexpr CMatrix4(const CMatrix4&) = default;
    constexpr CMatrix4& operator=(const CMatrix4&) = default;

    // Writable access clears the identity flag.
    T& operator[](int index)
    {
        this->m_identityFlag = false;
        return this->m_elements[index];
    }
    constexpr const T& operator[](int index) const { return this->m_elements[index]; }
    T& operator()(int row, int column)
    {
        this->m_identityFlag = false;
        return this->m_elements[4 * column + row];
    }
    constexpr const T& operator()(int row, int column) const { return this->m_elements[4 * column + row]; }
    using detail::CMatrix4Base<T>::pointer;
    T* pointer()
    {
        this->m_identityFlag = false;
        return this->m_elements;
    }

    bool operator==(const CMatrix4& other) const;
    bool operator!=(const CMatrix4& other) const { return !(*this == other); }

    CMatrix4& makeIdentity()
    {
        setIdentityElements();
        return *this;
    }
    // Checks the elements; the flag only speeds up the answer.
    bool isIdentity() const;

    // this x other: other is applied first to a column vector.
    CMatrix4 operator*(const CMatrix4& other) const;
    CMatrix4& operator*=(const CMatrix4& other) { return *this = *this * other; }
    // this = a x b with the identity shortcuts of operator*.
    CMatrix4& setbyproduct(const CMatrix4& a, const CMatrix4& b) { return *this = a * b; }

    // False, with out untouched, when the matrix is singular (|det| <= 1e-6).
    bool getInverse(CMatrix4& out) const;
    bool makeInverse() { return getInverse(*this); }
    // The transpose; the flag is copied.
    void getTransposed(CMatrix4& out) const;
    CMatrix4 getTransposed() const
    {
        CMatrix4 out(EM4_NOTHING);
        getTransposed(out);
        return out;
    }

    constexpr vector3d<T> getTranslation() const
    {
        return vector3d<T>(this->m_elements[12], this->m_elements[13], this->m_elements[14]);
    }
    CMatrix4& setTranslation(const vector3d<T>& translation);
    // Sets the diagonal of the rotation part.
    CMatrix4& setScale(const vector3d<T>& scale);
    // The lengths of the three axis columns.
    vector3d<T> getScale() const;

    // The point (v, 1) without the division by w.
    void transformVect(vector3d<T>& v) const { transformVect(v, v); }
    void transformVect(vector3d<T>& out, const vector3d<T>& in) const;
    // All four rows, without the identity shortcut.
    void transformVect(vector4d<T>& v) const;
    // The direction v, without the translation.
    void rotateVect(vector3d<T>& v) const;
    // Replaces the box by the bounding box of the transformed box.
    void transformBoxEx(aabbox3d<T>& box) const;

private:
    constexpr void setIdentityElements()
    {
        for (int i = 0; i < 16; ++i)
        {
            this->m_elements[i] = (i % 5 == 0) ? T(1) : T(0);
        }
        this->m_identityFlag = true;
    }
    void invertOrZero(const CMatrix4& source);
};

template <class T> CMatrix4<T>::CMatrix4(const CMatrix4& other, eConstructor kind)
{
    switch (kind)
    {
    case EM4_NOTHING:
        break;
    case EM4_COPY:
        *this = other;
        break;
    case EM4_IDENTITY:
        setIdentityElements();
        break;
    case EM4_TRANSPOSED:
        other.getTransposed(*this);
        break;
    case EM4_INVERSE:
        invertOrZero(other);
        break;
    case EM4_INVERSE_TRANSPOSED:
        invertOrZero(other);
        getTransposed(*this);
        break;
    }
}

template <class T> void CMatrix4<T>::invertOrZero(const CMatrix4& source)
{
    if (source.getInverse(*this))
    {
        return;
    }
    for (T& e : this->m_elements)
    {
        e = 0;
    }
    this->m_identityFlag = false;
}

template <class T> bool CMatrix4<T>::operator==(const CMatrix4& other) const
{
    if (this->m_identityFlag && other.m_identityFlag)
    {
        return true;
    }
    for (int i = 0; i < 16; ++i)
    {
        if (this->m_elements[i] != other.m_elements[i])
        {
            return false;
        }
    }
    return true;
}

template <class T> bool CMatrix4<T>::isIdentity() const
{
    if (this->m_identityFlag)
    {
        return true;
    }
    for (int i = 0; i < 16; ++i)
    {
        if (this->m_elements[i] != ((i % 5 == 0) ? T(1) : T(0)))
        {
            return false;
        }
    }
    return true;
}

template <class T> CMatrix4<T> CMatrix4<T>::operator*(const CMatrix4& other) const
{
    if (this->m_identityFlag)
    {
        return other;
    }
    if (other.m_identityFlag)
    {
        return *this;
    }
    CMatrix4 result(EM4_NOTHING);
    result.setbyproduct_nocheck(*this, other);
    return result;
}

template <class T> bool CMatrix4<T>::getInverse(CMatrix4& out) const
{
    if (this->m_identityFlag)
    {
        out = *this;
        return true;
    }
    const T* m = this->m_elements;
    // 2x2 minors of rows 0-1 (p) and rows 2-3 (q), one per pair of columns.
    const T p01 = m[0] * m[5] - m[1] * m[4];
    const T p02 = m[0] * m[9] - m[1] * m[8];
    const T p03 = m[0] * m[13] - m[1] * m[12];
    const T p12 = m[4] * m[9] - m[5] * m[8];
    const T p13 = m[4] * m[13] - m[5] * m[12];
    const T p23 = m[8] * m[13] - m[9] * m[12];
    const T q01 = m[2] * m[7] - m[3] * m[6];
    const T q02 = m[2] * m[11] - m[3] * m[10];
    const T q03 = m[2] * m[15] - m[3] * m[14];
    const T q12 = m[6] * m[11] - m[7] * m[10];
    const T q13 = m[6] * m[15] - m[7] * m[14];
    const T q23 = m[10] * m[15] - m[11] * m[14];
    const T det = p01 * q23 - p02 * q13 + p03 * q12 + p12 * q03 - p13 * q02 + p23 * q01;
    if (std::abs(det) <= T(0.000001))
    {
        return false;
    }
    // Adjugate, element (row r, column c) at index 4c + r; a(r, c) = m[4c + r].
    const T adj[16] = {
        m[5] * q23 - m[9] * q13 + m[13] * q12,   -m[1] * q23 + m[9] * q03 - m[13] * q02,
        m[1] * q13 - m[5] * q03 + m[13] * q01,   -m[1] * q12 + m[5] * q02 - m[9] * q01,
        -m[4] * q23 + m[8] * q13 - m[12] * q12,  m[0] * q23 - m[8] * q03 + m[12] * q02,
        -m[0] * q13 + m[4] * q03 - m[12] * q01,  m[0] * q12 - m[4] * q02 + m[8] * q01,
        m[7] * p23 - m[11] * p13 + m[15] * p12,  -m[3] * p23 + m[11] * p03 - m[15] * p02,
        m[3] * p13 - m[7] * p03 + m[15] * p01,   -m[3] * p12 + m[7] * p02 - m[11] * p01,
        -m[6] * p23 + m[10] * p13 - m[14] * p12, m[2] * p23 - m[10] * p03 + m[14] * p02,
        -m[2] * p13 + m[6] * p03 - m[14] * p01,  m[2] * p12 - m[6] * p02 + m[10] * p01,
    };
    const T invDet = T(1) / det;
    for (int i = 0; i < 16; ++i)
    {
        out.m_elements[i] = adj[i] * invDet;
    }
    out.m_identityFlag = false;
    return true;
}

template <class T> void CMatrix4<T>::getTransposed(CMatrix4& out) const
{
    const CMatrix4 source = *this;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            out.m_elements[4 * c + r] = source.m_elements[4 * r + c];
        }
    }
    out.m_identityFlag = source.m_identityFlag;
}

template <class T> CMatrix4<T>& CMatrix4<T>::setTranslation(const vector3d<T>& translation)
{
    this->m_elements[12] = translation.x;
    this->m_elements[13] = translation.y;
    this->m_elements[14] = translation.z;
    this->m_identityFlag = false;
    return *this;
}

template <class T> CMatrix4<T>& CMatrix4<T>::setScale(const vector3d<T>& scale)
{
    this->m_elements[0] = scale.x;
    this->m_elements[5] = scale.y;
    this->m_elements[10] = scale.z;
    this->m_identityFlag = false;
    return *this;
}

template <class T> vector3d<T> CMatrix4<T>::getScale() const
{
    const T* m = this->m_elements;
    return vector3d<T>(vector3d<T>(m[0], m[1], m[2]).getLength(), vector3d<T>(m[4], m[5], m[6]).getLength(),
                       vector3d<T>(m[8], m[9], m[10]).getLength());
}

template <class T> void CMatrix4<T>::transformVect(vector3d<T>& out, const vector3d<T>& in) const
{
    const T* m = this->m_elements;
    const vector3d<T> v = in;
    out.x = m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12];
    out.y = m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13];
    out.z = m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14];
}

template <class T> void CMatrix4<T>::transformVect(vector4d<T>& v) const
{
    const T* m = this->m_elements;
    const vector4d<T> in = v;
    v.x = m[0] * in.x + m[4] * in.y + m[8] * in.z + m[12] * in.w;
    v.y = m[1] * in.x + m[5] * in.y + m[9] * in.z + m[13] * in.w;
    v.z = m[2] * in.x + m[6] * in.y + m[10] * in.z + m[14] * in.w;
    v.w = m[3] * in.x + m[7] * in.y + m[11] * in.z + m[15] * in.w;
}

template <class T> void CMatrix4<T>::rotateVect(vector3d<T>& v) const
{
    const T* m = this->m_elements;
    const vector3d<T> in = v;
    v.x = m[0] * in.x + m[4] * in.y + m[8] * in.z;
    v.y = m[1] * in.x + m[5] * in.y + m[9] * in.z;
    v.z = m[2] * in.x + m[6] * in.y + m[10] * in.z;
}

template <class T> void CMatrix4<T>::transformBoxEx(aabbox3d<T>& box) const
{
    vector3d<T> corners[8];
    box.getEdges(corners);
    transformVect(corners[0]);
    box.reset(corners[0]);
    for (int i = 1; i < 8; ++i)
    {
        transformVect(corners[i]);
        box.addInternalPoint(corners[i]);
    }
}

// The identity with its flag set: the default transform of materials, lights
// and skinned meshes. Constant-initialised, so usable from any static initialiser.
inline constexpr CMatrix4<float> IdentityMatrix(CMatrix4<float>::EM4_IDENTITY);

// The builders return new matrices with the flag cleared; elements not set are 0.
// They produce a view space whose z points away from the viewer and a depth
// from 0 at the near plane to 1 at the far plane after division by w (= view z).

template <class T>
CMatrix4<T> buildProjectionMatrixPerspectiveFov(T fieldOfViewRadians, T aspectRatio, T zNear, T zFar)
{
    const double h = 1.0 / std::tan(static_cast<double>(fieldOfViewRadians) / 2.0);
    const T w = static_cast<T>(h / static_cast<double>(aspectRatio));
    CMatrix4<T> m(CMatrix4<T>::EM4_NOTHING);
    m[0] = w;
    m[5] = static_cast<T>(h);
    m[10] = zFar / (zFar - zNear);
    m[11] = 1;
    m[14] = -(zNear * zFar) / (zFar - zNear);
    return m;
}

template <class T>
CMatrix4<T> buildProjectionMatrixPerspectiveFovInfinity(T fieldOfViewRadians, T aspectRatio, T zNear)
{
    const double h = 1.0 / std::tan(static_cast<double>(fieldOfViewRadians) / 2.0);
    CMatrix4<T> m(CMatrix4<T>::EM4_NOTHING);
    m[0] = static_cast<T>(h / static_cast<double>(aspectRatio));
    m[5] = static_cast<T>(h);
    m[10] = 1;
    m[11] = 1;
    m[14] = -zNear;
    return m;
}

template <class T> CMatrix4<T> buildProjectionMatrixOrtho(T width, T height, T zNear, T zFar)
{
    CMatrix4<T> m(CMatrix4<T>::EM4_NOTHING);
    m[0] = 2 / width;
    m[5] = 2 / height;
    m[10] = 1 / (zFar - zNear);
    m[14] = zNear / (zNear - zFar);
    m[15] = 1;
    return m;
}

template <class T> CMatrix4<T> buildProjectionMatrixOrtho(T left, T right, T bottom, T top, T zNear, T zFar)
{
    CMatrix4<T> m(CMatrix4<T>::EM4_NOTHING);
    m[0] = 2 / (right - left);
    m[5] = 2 / (top - bottom);
    m[10] = 1 / (zFar - zNear);
    m[12] = -(left + right) / (right - left);
    m[13] = -(bottom + top) / (top - bottom);
    m[14] = zNear / (zNear - zFar);
    m[15] = 1;
    return m;
}

// Rows of the rotation are the camera's x (right), y (up) and z (forward) axes.
template <class T>
CMatrix4<T> buildCameraLookAtMatrix(const vector3d<T>& position, const vector3d<T>& target,
                                    const vector3d<T>& upVector)
{
    vector3d<T> zaxis = target - position;
    zaxis.normalize();
    vector3d<T> xaxis = zaxis.crossProduct(upVector);
    xaxis.normalize();
    const vector3d<T> yaxis = xaxis.crossProduct(zaxis);

    CMatrix4<T> m(CMatrix4<T>::EM4_NOTHING);
    m[0] = xaxis.x;
    m[4] = xaxis.y;
    m[8] = xaxis.z;
    m[1] = yaxis.x;
    m[5] = yaxis.y;
    m[9] = yaxis.z;
    m[2] = zaxis.x;
    m[6] = zaxis.y;
    m[10] = zaxis.z;
    m[12] = -xaxis.dotProduct(position);
    m[13] = -yaxis.dotProduct(position);
    m[14] = -zaxis.dotProduct(position);
    m[15] = 1;
    return m;
}

// For 2D texture coordinates (u, v, 1): the translation stands in m8 and m9.
template <class T>
CMatrix4<T> buildTextureTransform(T rotateRad, const vector2d<T>& rotatecenter, const vector2d<T>& translate,
                                  const vector2d<T>& scale)
{
    const T c = std::cos(rotateRad);
    const T s = std::sin(rotateRad);
    CMatrix4<T> m(CMatrix4<T>::EM4_NOTHING);
    m[0] = scale.x * c;
    m[1] = scale.y * s;
    m[4] = -s * scale.x;
    m[5] = scale.y * c;
    m[8] = translate.x + (rotatecenter.x - rotatecenter.x * c + s * rotatecenter.y) * scale.x;
    m[9] = translate.y + (rotatecenter.y - s * rotatecenter.x - rotatecenter.y * c) * scale.y;
    m[10] = 1;
    m[15] = 1;
    return m;
}

// Flattens geometry onto the plane as seen from the light: point is 0 for a light
// direction and 1 for a light position.
template <class T> CMatrix4<T> buildShadowMatrix(const vector3d<T>& light, plane3d<T> plane, T point)
{
    plane.normal.normalize();
    const vector3d<T>& n = plane.normal;
    const T d = n.dotProduct(light);
    CMatrix4<T> m(CMatrix4<T>::EM4_NOTHING);
    m[0] = d - n.x * light.x;
    m[1] = -n.x * light.y;
    m[2] = -n.x * light.z;
    m[3] = -n.x * point;
    m[4] = -n.y * light.x;
    m[5] = d - n.y * light.y;
    m[6] = -n.y * light.z;
    m[7] = -n.y * point;
    m[8] = -n.z * light.x;
    m[9] = -n.z * light.y;
    m[10] = d - n.z * light.z;
    m[11] = -n.z * point;
    m[12] = -plane.d * light.x;
    m[13] = -plane.d * light.y;
    m[14] = -plane.d * light.z;
    m[15] = d - plane.d * point;
    return m;
}

using matrix4 = CMatrix4<float>;

} // namespace travik::core
