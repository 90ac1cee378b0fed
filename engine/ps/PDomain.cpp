/*
 * Builds the regions that particles are born in, draws points inside them and tests points against
 * them. Constructors reduce the given corners, axes and radii to derived values such as edge
 * vectors, squared radii and a perpendicular frame, which generate() and within() then read
 * without recomputing. Boxes and height-built cylinders restart from their local shape on each
 * transform(), while points and lines apply the matrix to their current state. Cylinders and cones
 * share one radial frame, so setRadii() and buildFrame() must agree with what both expect.
 */
#include "engine/ps/PDomain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace travik::ps
{
namespace
{

// Shifts three draws from the 0..1 cube to a cube centred on the origin, so the sphere's rejection
// test can measure from zero.
const vector3df HalfOffset(0.5f, 0.5f, 0.5f);
// A stuck generator (state 0) would keep the rejection loops below from ever
// accepting; they give up after this many tries.
constexpr int MaxRejections = 256;
constexpr double Pi = 3.141592653589793;

vector3df transformPoint(const core::CMatrix4<float>& m, const vector3df& p)
{
    // The point is multiplied as a row vector, so elements 12..14 hold the translation. There is
    // no divide by a fourth coordinate; the matrix is taken to be affine.
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

vector3df transformDirection(const core::CMatrix4<float>& m, const vector3df& d)
{
    return {d.x * m[0] + d.y * m[4] + d.z * m[8], d.x * m[1] + d.y * m[5] + d.z * m[9],
            d.x * m[2] + d.y * m[6] + d.z * m[10]};
}

vector3df translationOf(const core::CMatrix4<float>& m)
{
    return {m[12], m[13], m[14]};
}

} // namespace

bool PDPoint::within(const vector3df& p) const
{
    // Exact comparison without tolerance: a point that differs by one rounding step is outside.
    return p.x == point.x && p.y == point.y && p.z == point.z;
}

void PDPoint::transform(const core::CMatrix4<float>& m)
{
    point += translationOf(m);
}

PDLine::PDLine(const vector3df& e0, const vector3df& e1) : origin(e0), vector(e1 - e0), direction(vector)
{
    direction.normalize();
    length = static_cast<float>(std::sqrt(static_cast<double>(vector.getLengthSQ())));
}

bool PDLine::within(const vector3df& p) const
{
    if (length == 0)
    {
        return false;
    }
    // In double precision: the bound is below single precision's own
    // rounding, so points the line itself generated would fail it in floats.
    const double tx = static_cast<double>(p.x) - origin.x;
    const double ty = static_cast<double>(p.y) - origin.y;
    const double tz = static_cast<double>(p.z) - origin.z;
    // The projection on the unit direction equals the distance from the origin only when the point
    // lies straight ahead along the line. For a line from 0 to (10,0,0), the point (3,4,0)
    // projects to 3 but is 5 away, so |3-5|/10 = 0.2 fails. A point behind the origin projects to
    // a negative value and fails too.
    const double d = direction.x * tx + direction.y * ty + direction.z * tz;
    const double distance = std::sqrt(tx * tx + ty * ty + tz * tz);
    return std::fabs(d - distance) / length < 1e-7;
}

vector3df PDLine::generate(PSRandom& random) const
{
    return origin + vector * random.Randf();
}

void PDLine::transform(const core::CMatrix4<float>& m)
{
    origin = transformPoint(m, origin);
    vector = transformDirection(m, vector);
    direction = transformDirection(m, direction);
}

PDBox::PDBox(const vector3df& e0, const vector3df& e1)
    : minCorner(std::min(e0.x, e1.x), std::min(e0.y, e1.y), std::min(e0.z, e1.z)),
      maxCorner(std::max(e0.x, e1.x), std::max(e0.y, e1.y), std::max(e0.z, e1.z))
{
    extent = maxCorner - minCorner;
    dimensions = extent;
    // The sides are kept as three edge vectors, so that generate() still fills the box after a
    // matrix has turned them.
    setAxes(extent);
    measure = extent.x + extent.y + extent.z;
}

PDBox::PDBox(float dx, float dy, float dz) : dimensions(dx, dy, dz)
{
    minCorner = dimensions * -0.5f;
    maxCorner = dimensions * 0.5f;
    extent = dimensions;
    setAxes(dimensions);
    measure = dx + dy + dz;
}

void PDBox::setAxes(const vector3df& sides)
{
    axisX = {sides.x, 0, 0};
    axisY = {0, sides.y, 0};
    axisZ = {0, 0, sides.z};
}

bool PDBox::within(const vector3df& p) const
{
    return p.x >= minCorner.x && p.x <= maxCorner.x && p.y >= minCorner.y && p.y <= maxCorner.y &&
           p.z >= minCorner.z && p.z <= maxCorner.z;
}

vector3df PDBox::generate(PSRandom& random) const
{
    // Separate statements fix the order of the draws; inside one expression the language would
    // leave the order of the calls open.
    const float r1 = random.Randf();
    const float r2 = random.Randf();
    const float r3 = random.Randf();
    return minCorner + axisX * r1 + axisY * r2 + axisZ * r3;
}

void PDBox::transform(const core::CMatrix4<float>& m)
{
    // Starting again from the untransformed edges keeps rotations from piling up over repeated
    // calls. With dimensions (2,4,6) and a pure translation of (10,0,0), the corners become
    // (9,-2,-3) and (11,2,3), wherever the box was before.
    setAxes(dimensions);
    minCorner = transformPoint(m, dimensions * -0.5f);
    maxCorner = transformPoint(m, dimensions * 0.5f);
    axisX = transformDirection(m, axisX);
    axisY = transformDirection(m, axisY);
    axisZ = transformDirection(m, axisZ);
    extent = maxCorner - minCorner;
}

PDSphere::PDSphere(const vector3df& c, float r1, float r2) : center(c)
{
    // The radii may come in either order; the larger becomes the outer one, so radiusSpan is never
    // negative for ordinary numbers.
    outerRadius = r1 >= r2 ? r1 : r2;
    innerRadius = r1 >= r2 ? r2 : r1;
    outerRadiusSq = outerRadius * outerRadius;
    innerRadiusSq = innerRadius * innerRadius;
    thinShell = innerRadius == outerRadius;
    radiusSpan = outerRadius - innerRadius;
    if (thinShell)
    {
        // With equal radii there is no volume, so the size is the surface area, 4 pi r squared.
        // Otherwise it is the volume between the spheres: radii 2 and 1 give 4.18879 * (8 - 1),
        // about 29.3.
        measure = static_cast<float>(12.566370614359172 * outerRadiusSq);
    }
    else
    {
        const double o = outerRadius;
        const double i = innerRadius;
        measure = static_cast<float>(o * o * o * 4.1887903296220665) -
                  static_cast<float>(i * i * i * 4.1887903296220665);
    }
}

bool PDSphere::within(const vector3df& p) const
{
    const float q = (p - center).getLengthSQ();
    return q >= innerRadiusSq && q <= outerRadiusSq;
}

vector3df PDSphere::generate(PSRandom& random) const
{
    vector3df p;
    int tries = 0;
    // Keeps only points within 0.5 of the centre of the cube, because normalizing the corners as
    // well would favour the diagonals. The number of draws used therefore varies from call to
    // call.
    do
    {
        const float r1 = random.Randf();
        const float r2 = random.Randf();
        const float r3 = random.Randf();
        p = vector3df(r1, r2, r3) - HalfOffset;
    } while (p.getLengthSQ() > 0.25f && ++tries < MaxRejections);
    p.normalize();
    // A thin shell takes no draw for the radius, so changing a sphere between thin and thick also
    // shifts the random sequence for whatever draws next.
    const float radius = thinShell ? outerRadius : innerRadius + random.Randf() * radiusSpan;
    return center + p * radius;
}

void PDSphere::transform(const core::CMatrix4<float>& m)
{
    // The old centre is replaced, not moved, and the radii ignore any scale in the matrix.
    center = translationOf(m);
}

void PDRadialFrame::setRadii(float r1, float r2)
{
    outerRadius = r1 >= r2 ? r1 : r2;
    innerRadius = r1 >= r2 ? r2 : r1;
    outerRadiusSq = outerRadius * outerRadius;
    innerRadiusSq = innerRadius * innerRadius;
    thinShell = innerRadius == outerRadius;
    radiusSpan = outerRadius - innerRadius;
}

void PDRadialFrame::buildFrame()
{
    const float lengthSq = axis.getLengthSQ();
    // A zero-length axis stores 0 here instead of dividing by zero; the unit axis below then
    // becomes the zero vector.
    axisLenInvSq = lengthSq != 0 ? 1.0f / lengthSq : 0.0f;
    const vector3df n = axis * std::sqrt(axisLenInvSq);
    // The helper vector must not be parallel to the axis, or removing the axis part would leave
    // nothing to normalize. Axis (0,2,0) takes the X helper and gives u = (1,0,0) and v = (0,0,1).
    const vector3df b = std::fabs(n.x) > 0.999f ? vector3df(0, 1, 0) : vector3df(1, 0, 0);
    u = b - n * b.dotProduct(n);
    u.normalize();
    v = {u.y * n.z - u.z * n.y, u.z * n.x - u.x * n.z, u.x * n.y - u.y * n.x};
}

PDCylinder::PDCylinder(const vector3df& e0, const vector3df& e1, float r1, float r2) : base(e0)
{
    axis = e1 - e0;
    setRadii(r1, r2);
    buildFrame();
    const double length = axis.getLength();
    // Lateral area for a thin tube, volume between the two radii otherwise.
    measure = thinShell
                  ? static_cast<float>(length * 2 * Pi * outerRadius)
                  : static_cast<float>(length * static_cast<float>(Pi * outerRadiusSq - Pi * innerRadiusSq));
}

PDCylinder::PDCylinder(float h, float r) : height(h)
{
    // The inner radius stays at its default of 0 and thinShell at false, which makes the cylinder
    // solid.
    outerRadius = r;
    outerRadiusSq = r * r;
    radiusSpan = r;
    setLocal();
    measure = std::fabs(h) * static_cast<float>(static_cast<double>(r) * r * Pi);
}

void PDCylinder::setLocal()
{
    base = {0, -height / 2, 0};
    axis = {0, height, 0};
    buildFrame();
}

bool PDCylinder::within(const vector3df& p) const
{
    const vector3df x = p - base;
    // The fraction of the way along the axis, 0 at the base and 1 at the far end. With base
    // (0,-1,0) and axis (0,2,0), the point (3,0,0) gives 2 * 0.25 = 0.5; taking the axis part away
    // leaves (3,0,0), a squared radius of 9.
    const float h = axis.dotProduct(x) * axisLenInvSq;
    if (h < 0 || h > 1)
    {
        return false;
    }
    const float q = (x - axis * h).getLengthSQ();
    return q >= innerRadiusSq && q <= outerRadiusSq;
}

vector3df PDCylinder::generate(PSRandom& random) const
{
    const float r1 = random.Randf();
    const float theta = (2 * random.Randf()) * 3.1415927f;
    const float rho = innerRadius + random.Randf() * radiusSpan;
    return base + axis * r1 + u * (rho * std::cos(theta)) + v * (rho * std::sin(theta));
}

void PDCylinder::transform(const core::CMatrix4<float>& m)
{
    setLocal();
    base = transformPoint(m, base);
    axis = transformDirection(m, axis);
    u = transformDirection(m, u);
    v = transformDirection(m, v);
}

PDCone::PDCone(const vector3df& e0, const vector3df& e1, float r1, float r2) : apex(e0)
{
    axis = e1 - e0;
    setRadii(r1, r2);
    buildFrame();
    const float lengthSq = axis.getLengthSQ();
    const float length = std::sqrt(lengthSq);
    if (thinShell)
    {
        // The lateral area uses the slant height: length 4 and radius 3 give a slant of 5 and an
        // area of 15 pi.
        measure =
            static_cast<float>(static_cast<float>(std::sqrt(lengthSq + outerRadiusSq)) * Pi * outerRadius);
    }
    else
    {
        measure = static_cast<float>(outerRadiusSq * 1.0471975824055166 * length) -
                  static_cast<float>(innerRadiusSq * 1.0471975824055166 * length);
    }
}

bool PDCone::within(const vector3df& p) const
{
    const vector3df x = p - apex;
    const float h = axis.dotProduct(x) * axisLenInvSq;
    if (h < 0 || h > 1)
    {
        return false;
    }
    const float q = (x - axis * h).getLengthSQ();
    // The radii apply at the far end and shrink linearly to 0 at the apex: halfway along, an outer
    // radius of 2 allows only 1.
    const float inner = h * innerRadius;
    const float outer = h * outerRadius;
    return q >= inner * inner && q <= outer * outer;
}

vector3df PDCone::generate(PSRandom& random) const
{
    const float r1 = random.Randf();
    const float theta = (2 * random.Randf()) * 3.1415927f;
    const float rho = innerRadius + random.Randf() * radiusSpan;
    // The same draw r1 sets the height and scales the radius, which keeps the point inside the
    // cone's slope.
    return apex + axis * r1 + u * (rho * r1 * std::cos(theta)) + v * (rho * r1 * std::sin(theta));
}

PDBlob::PDBlob(const vector3df& c, float s) : center(c), sigma(s)
{
    // The tiny term keeps a sigma of 0 from dividing by zero. The two scales are those of the
    // normal density, exponent and height.
    const float k = 1.0f / (s + 1e-12f);
    expScale = -0.5f * k * k;
    densityScale = 0.3989423f * k;
}

bool PDBlob::within(const vector3df& p) const
{
    const float g = std::exp((p - center).getLengthSQ() * expScale) * densityScale;
    return g > static_cast<float>(std::rand()) * 3.0518509e-5f;
}

vector3df PDBlob::generate(PSRandom& random) const
{
    float x[2];
    float y[2];
    float m[2];
    for (int pair = 0; pair < 2; ++pair)
    {
        float s = 0;
        int tries = 0;
        do
        {
            x[pair] = 2 * random.Randf() - 1;
            y[pair] = 2 * random.Randf() - 1;
            s = x[pair] * x[pair] + y[pair] * y[pair];
        } while ((s > 1 || s == 0) && ++tries < MaxRejections);
        // Polar method: a point in the unit disc yields two normal values, so two pairs give four,
        // of which three are used. s = 0 is rejected because of the logarithm and the division. If
        // the tries run out, the factor 0 puts those coordinates on the centre.
        m[pair] = s > 0 && s <= 1 ? std::sqrt(-2 * std::log(s) / s) : 0.0f;
    }
    return center + vector3df(m[0] * x[0], m[0] * y[0], m[1] * x[1]) * sigma;
}

void PDBlob::transform(const core::CMatrix4<float>& m)
{
    center = translationOf(m);
}

} // namespace travik::ps
