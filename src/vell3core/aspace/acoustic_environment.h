#pragma once
// An acoustic environment joins several models into one: its channels are
// the components' channels one after another, in component order.
//
// SXML: "AcousticEnvironment" with "Label" (optional on reading, default
// "Acoustic Environment"); the components' elements in order; then, when the
// channel names were given explicitly, one "Labels" element holding a
// "Label" (attribute "Text") per channel.

#include <string>

#include "math/generic_vector.h"
#include "vell3core/aspace/acoustic.h"
#include "vell3core/aspace/acoustic_factory.h"

namespace vell3::aspace {

using AcousticPtrVector = hcml::GenericVector<AcousticPtr>;
using StringVector = hcml::GenericVector<std::string>;

class AcousticEnvironment : public Acoustic {
public:
    // channelLabels holds one name per channel of the components together.
    AcousticEnvironment(const AcousticPtrVector& components, std::string label, bool customLabels,
                        const StringVector& channelLabels);
    ~AcousticEnvironment() override;

    slib::SXMLNode* writeXml() const override;
    // Clones every component.
    Acoustic* clone() const override;
    std::string getName() const override;
    std::string getChannelName(std::uint32_t channel) const override;
    std::uint32_t getChannelCount() const override;
    // getAllPoints of component `item`.
    void getItemPoints(std::uint32_t item, PointVector& out) const override;
    void evaluate(double x, double y, double z, double d, ComplexVector& out) const override;
    void evaluateWithGradient(double x, double y, double z, double d, ComplexVector& value,
                              ComplexVector& gradX, ComplexVector& gradY,
                              ComplexVector& gradZ) const override;
    // The components' points, one component after another.
    void getAllPoints(PointVector& out) const override;

    std::uint32_t getComponentCount() const noexcept { return components.getLength(); }
    // The component at index (below getComponentCount()), shared.
    AcousticPtr getComponent(std::uint32_t index) const;

private:
    AcousticPtrVector components;  // the joined models, in document order
    std::string label;             // the environment's name
    bool customLabels;             // channel names came from a "Labels" element
    StringVector channelLabels;    // one name per channel
};

// A new environment read from element; the factory makes the components (so
// environments may nest). Throws the reader's or the factory's message.
AcousticEnvironment* readAcousticEnvironment(AcousticFactory& factory,
                                             const slib::SXMLNode& element);

}  // namespace vell3::aspace
