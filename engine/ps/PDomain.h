#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/vector3d.h"
#include "engine/ps/PSRandom.h"

namespace travik::ps
{

using vector3df = core::vector3d<float>;

// A region of space that gives the birth positions of particles and answers
// whether a point lies in it. Every draw goes through the system's generator,
// in a fixed order per kind, so positions depend only on the seed.
class PDomain
{
public:
    virtual ~PDomain() = default;
    virtual bool within(const vector3df& point) const = 0;
    virtual vector3df generate(PSRandom& random) const = 0;
    // Places the domain in the space of the matrix (see each kind for what
    // moves).
    virtual void transform(const core::CMatrix4<float>& matrix) = 0;
    virtual float size() const = 0;
    virtual int getType() const = 0;
    // A new domain of the same kind and values; the caller owns it.
    virtual PDomain* copy() const = 0;
};

enum E_DOMAIN_TYPE
{
    EDT_BOX = 0,
    EDT_SPHERE = 1,
    EDT_CYLINDER = 2,
    EDT_POINT = 3,
    EDT_LINE = 4,
    EDT_CONE = 5,
    EDT_BLOB = 6
};

class PDPoint : public PDomain
{
public:
    explicit PDPoint(const vector3df& p) : point(p) {}
    bool within(const vector3df& p) const override;
    vector3df generate(PSRandom& random) const override { return point; }
    // Only the translation moves the point, and every call adds it again.
    void transform(const core::CMatrix4<float>& m) override;
    float size() const override { return 1.0f; }
    int getType() const override { return EDT_POINT; }
    PDomain* copy() const override { return new PDPoint(*this); }

    vector3df point;
};

class PDLine : public PDomain
{
public:
    PDLine(const vector3df& e0, const vector3df& e1);
    // A zero-length line holds no point.
    bool within(const vector3df& p) const override;
    vector3df generate(PSRandom& random) const override;
    // The origin moves as a point; the vector and direction turn as
    // directions, so a translated line keeps its length and unit direction.
    void transform(const core::CMatrix4<float>& m) override;
    float size() const override { return length; }
    int getType() const override { return EDT_LINE; }
    PDomain* copy() const override { return new PDLine(*this); }

    vector3df origin, vector, direction;
    float length = 0;
};

class PDBox : public PDomain
{
public:
    PDBox(const vector3df& e0, const vector3df& e1);
    // A box of these side lengths centred on the origin.
    PDBox(float dx, float dy, float dz);
    bool within(const vector3df& p) const override;
    vector3df generate(PSRandom& random) const override;
    // Rebuilds the centred box from its dimensions and moves it by the
    // matrix, so repeated calls with one matrix give one result.
    void transform(const core::CMatrix4<float>& m) override;
    // The sum of the three sides.
    float size() const override { return measure; }
    int getType() const override { return EDT_BOX; }
    PDomain* copy() const override { return new PDBox(*this); }

    vector3df minCorner, maxCorner, extent;
    float measure = 0;
    vector3df dimensions, axisX, axisY, axisZ;

private:
    void setAxes(const vector3df& sides);
};

class PDSphere : public PDomain
{
public:
    PDSphere(const vector3df& c, float r1, float r2);
    bool within(const vector3df& p) const override;
    vector3df generate(PSRandom& random) const override;
    // The centre becomes the matrix's translation.
    void transform(const core::CMatrix4<float>& m) override;
    float size() const override { return measure; }
    int getType() const override { return EDT_SPHERE; }
    PDomain* copy() const override { return new PDSphere(*this); }

    vector3df center;
    float outerRadius = 0, innerRadius = 0, outerRadiusSq = 0, innerRadiusSq = 0, radiusSpan = 0, measure = 0;
    bool thinShell = false;
};

// The radii and the frame across the axis shared by cylinders and cones.
struct PDRadialFrame
{
    vector3df axis, u, v;
    float outerRadius = 0, innerRadius = 0, outerRadiusSq = 0, innerRadiusSq = 0, radiusSpan = 0,
          axisLenInvSq = 0, measure = 0;
    bool thinShell = false;

    void setRadii(float r1, float r2);
    void buildFrame();
};

class PDCylinder : public PDomain, public PDRadialFrame
{
public:
    PDCylinder(const vector3df& e0, const vector3df& e1, float r1, float r2);
    // A solid cylinder of this height and radius around the Y axis, centred on
    // the origin.
    PDCylinder(float h, float r);
    bool within(const vector3df& p) const override;
    vector3df generate(PSRandom& random) const override;
    // Rebuilds the local cylinder from its height, turns and scales it by the
    // matrix and moves its base by the matrix's translation, so a world-space
    // emitter stays where its node is.
    void transform(const core::CMatrix4<float>& m) override;
    float size() const override { return measure; }
    int getType() const override { return EDT_CYLINDER; }
    PDomain* copy() const override { return new PDCylinder(*this); }

    vector3df base;
    float height = 0;

private:
    void setLocal();
};

class PDCone : public PDomain, public PDRadialFrame
{
public:
    PDCone(const vector3df& e0, const vector3df& e1, float r1, float r2);
    bool within(const vector3df& p) const override;
    vector3df generate(PSRandom& random) const override;
    void transform(const core::CMatrix4<float>&) override {}
    float size() const override { return measure; }
    int getType() const override { return EDT_CONE; }
    PDomain* copy() const override { return new PDCone(*this); }

    vector3df apex;
};

class PDBlob : public PDomain
{
public:
    PDBlob(const vector3df& c, float s);
    // Answers at random, weighted by the normal density at the point, with the
    // C library's generator.
    bool within(const vector3df& p) const override;
    vector3df generate(PSRandom& random) const override;
    void transform(const core::CMatrix4<float>& m) override;
    float size() const override { return 1.0f; }
    int getType() const override { return EDT_BLOB; }
    PDomain* copy() const override { return new PDBlob(*this); }

    vector3df center;
    float sigma = 0, expScale = 0, densityScale = 0;
};

} // namespace travik::ps
