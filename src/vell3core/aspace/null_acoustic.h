#pragma once
// The null acoustic model: one channel whose value is not a number. It stands
// for channels that carry no directional information.

#include "vell3core/aspace/acoustic.h"

namespace vell3::aspace {

class NullAcoustic : public Acoustic {
public:
    NullAcoustic() = default;
    ~NullAcoustic() override;

    // Element "NullAcoustic" without attributes or children.
    slib::SXMLNode* writeXml() const override;
    Acoustic* clone() const override;
    // "Null Acoustic".
    std::string getName() const override;
    // "NAN Channel" for any index.
    std::string getChannelName(std::uint32_t channel) const override;
    // 1.
    std::uint32_t getChannelCount() const override;
    // One value (NaN, 0).
    void evaluate(double x, double y, double z, double d, ComplexVector& out) const override;
    // Each output one value (NaN, 0).
    void evaluateWithGradient(double x, double y, double z, double d, ComplexVector& value,
                              ComplexVector& gradX, ComplexVector& gradY,
                              ComplexVector& gradZ) const override;
};

}  // namespace vell3::aspace
