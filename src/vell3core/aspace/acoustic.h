#pragma once
// An acoustic model: for a point in space and an angular frequency it gives
// one complex value per channel of a format, and it names itself and its
// channels. Formats of the library share their model through counted
// pointers (AcousticPtr).
//
// Models are complete when made and never change afterwards, so any number of
// threads may evaluate one model at once, each with its own output vectors.

#include <complex>
#include <cstdint>
#include <string>

#include "math/generic_vector.h"
#include "math/vect3d.h"
#include "slib/smart_ptr.h"
#include "slib/sxml.h"

namespace vell3::aspace {

using ComplexVector = hcml::GenericVector<std::complex<double>>;
using PointVector = hcml::GenericVector<hcml::Vect3D>;

class Acoustic {
public:
    // The model's own element, owned by the caller.
    virtual slib::SXMLNode* writeXml() const = 0;
    // An independent copy, owned by the caller.
    virtual Acoustic* clone() const = 0;
    virtual ~Acoustic();
    virtual std::string getName() const = 0;
    // channel must be below getChannelCount().
    virtual std::string getChannelName(std::uint32_t channel) const = 0;
    virtual std::uint32_t getChannelCount() const = 0;
    // The positions (metres) of one item of the model. The base model has
    // none: out is emptied.
    virtual void getItemPoints(std::uint32_t item, PointVector& out) const;
    // One value per channel, in channel order, at position (x, y, z) in
    // metres from the model's origin and angular frequency d in rad/s. out
    // is resized by the call.
    virtual void evaluate(double x, double y, double z, double d, ComplexVector& out) const = 0;
    // The values and their forward differences in x, y and z with the step
    // 0.0001 m, scaled by 10000 (not a difference in d).
    virtual void evaluateWithGradient(double x, double y, double z, double d, ComplexVector& value,
                                      ComplexVector& gradX, ComplexVector& gradY,
                                      ComplexVector& gradZ) const;
    // Every position of the model. The base model has none: out is emptied.
    virtual void getAllPoints(PointVector& out) const;

protected:
    Acoustic() = default;
    Acoustic(const Acoustic&) = default;
    Acoustic& operator=(const Acoustic&) = default;
};

using AcousticPtr = slib::SmartPtr<Acoustic, slib::ThreadsafeCounter>;

// The compact (one-line) SXML text of a model's element: two models are the
// same model when these texts are identical.
std::string compactText(const Acoustic& model);

}  // namespace vell3::aspace
