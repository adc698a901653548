/*
 * Checks that the factory chooses a model by the element's label, matched with exact case, and
 * throws for labels it does not know. Each model is reached through the Acoustic interface and
 * identified by a dynamic cast.
 */
#include "vell3core/aspace/acoustic_factory.h"

#include <gtest/gtest.h>

#include <memory>

#include "slib/exceptions.h"
#include "vell3core/aspace/acoustic_environment.h"
#include "vell3core/aspace/null_acoustic.h"
#include "vell3core/encoding/fsa_scheme.h"

namespace {

using vell3::aspace::Acoustic;
using vell3::aspace::BasicAcousticFactory;

std::unique_ptr<Acoustic> create(const char* text) {
    BasicAcousticFactory factory;
    return std::unique_ptr<Acoustic>(factory.create(slib::SXMLNode(text)));
}

TEST(BasicAcousticFactory, MakesTheThreeModelsByExactLabel) {
    // The attribute and the child do not belong to this model and are ignored. The temporary model
    // lives until the whole expression ends, so the cast pointer is still valid when compared.
    EXPECT_NE(dynamic_cast<vell3::aspace::NullAcoustic*>(
                  create(R"(<NullAcoustic Order="3"><FSAScheme/></NullAcoustic>)").get()),
              nullptr);
    const auto scheme = create(R"(<FSAScheme Order="2"/>)");
    ASSERT_NE(dynamic_cast<vell3::FSAScheme*>(scheme.get()), nullptr);
    EXPECT_EQ(scheme->getChannelCount(), 9u);
    EXPECT_NE(dynamic_cast<vell3::aspace::AcousticEnvironment*>(
                  create(R"(<AcousticEnvironment/>)").get()),
              nullptr);
}

TEST(BasicAcousticFactory, UnknownLabelsAreRefused) {
    // The first two differ from real labels only in case. The third has a meaning inside an
    // environment but is no model.
    for (const char* label : {"nullacoustic", "FSAscheme", "Labels"}) {
        try {
            create((std::string("<") + label + "/>").c_str());
            ADD_FAILURE() << label;
        } catch (const slib::BadStateException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unknown acoustic type '") + label + "'.");
        }
    }
}

}  // namespace
