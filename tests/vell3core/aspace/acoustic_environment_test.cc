// ctest-label: threads
#include "vell3core/aspace/acoustic_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "slib/exceptions.h"
#include "vell3core/encoding/fsa_scheme.h"

namespace {

using vell3::aspace::Acoustic;
using vell3::aspace::AcousticEnvironment;
using vell3::aspace::BasicAcousticFactory;
using vell3::aspace::ComplexVector;
using vell3::aspace::PointVector;

// The order-1 scheme gives four channels and the null model one, so this text reads as five
// channels. Its spelling must match what the writer prints, because one test compares the written
// form with it byte for byte.
const char kFsaAndNull[] =
    R"(<AcousticEnvironment Label="Mixed"><FSAScheme Order="1"/><NullAcoustic/></AcousticEnvironment>)";

// The caller owns the model. The factory dies when this function returns, so the model has to work
// without it. Exceptions from create pass straight through, which the failure tests rely on.
std::unique_ptr<Acoustic> read(const std::string& text) {
    BasicAcousticFactory factory;
    return std::unique_ptr<Acoustic>(factory.create(slib::SXMLNode(text)));
}

std::string compact(const Acoustic& model) { return vell3::aspace::compactText(model); }

// Channels are numbered straight through the components in document order: the scheme takes 0 to 3
// and the null model follows at 4.
TEST(AcousticEnvironment, JoinsTheComponentsChannels) {
    const auto env = read(kFsaAndNull);
    EXPECT_EQ(env->getName(), "Mixed");
    const char* names[] = {"L=0 M=0", "L=1 M=-1", "L=1 M=0", "L=1 M=1", "NAN Channel"};
    ASSERT_EQ(env->getChannelCount(), 5u);
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(env->getChannelName(i), names[i]);
    }

    // The comparison is exact on purpose. Joining must hand on the very values the scheme computes
    // alone for the same position, not values near them.
    ComplexVector out, direct;
    env->evaluate(0.5, -0.25, 0.75, 1200.0, out);
    vell3::FSAScheme(1).evaluate(0.5, -0.25, 0.75, 1200.0, direct);
    ASSERT_EQ(out.getLength(), 5u);
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(out[k], direct[k]) << k;
    }
    // NaN is unequal even to itself, so this channel needs isnan and stays out of the loop above.
    EXPECT_TRUE(std::isnan(out[4].real()));
    EXPECT_EQ(out[4].imag(), 0.0);

    // Gradients are joined at the same offsets as values, so index 4 is the null model's
    // derivative in each vector.
    ComplexVector v, gx, gy, gz, sv, sgx, sgy, sgz;
    env->evaluateWithGradient(0.5, -0.25, 0.75, 1200.0, v, gx, gy, gz);
    vell3::FSAScheme(1).evaluateWithGradient(0.5, -0.25, 0.75, 1200.0, sv, sgx, sgy, sgz);
    ASSERT_EQ(gz.getLength(), 5u);
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(gx[k], sgx[k]) << k;
        EXPECT_EQ(gz[k], sgz[k]) << k;
    }
    EXPECT_TRUE(std::isnan(gy[4].real()));
}

// A missing Label is filled in when read and then written out in full, so such a text grows on its
// way through. Text that already names its label comes back unchanged.
TEST(AcousticEnvironment, DefaultLabelIsWrittenBack) {
    const auto env = read(R"(<AcousticEnvironment><NullAcoustic/></AcousticEnvironment>)");
    EXPECT_EQ(env->getName(), "Acoustic Environment");
    EXPECT_EQ(
        compact(*env),
        R"(<AcousticEnvironment Label="Acoustic Environment"><NullAcoustic/></AcousticEnvironment>)");
    EXPECT_EQ(compact(*read(kFsaAndNull)), kFsaAndNull);
}

TEST(AcousticEnvironment, CustomLabelsReplaceNamesAndAreWrittenBack) {
    std::string labels = "<Labels>";
    for (const char* name : {"W", "Y", "Z", "X", "Silent"}) {
        labels += std::string(R"(<Label Text=")") + name + R"("/>)";
    }
    labels += "</Labels>";
    // "Labels" may stand anywhere among the components; it is written last.
    const std::string text = R"(<AcousticEnvironment Label="L"><FSAScheme Order="1"/>)" + labels +
                             R"(<NullAcoustic/></AcousticEnvironment>)";
    const auto env = read(text);
    // The labels count across all components. Index 0 is the scheme's first channel, and index 4
    // is the null model's, which would otherwise be called "NAN Channel".
    EXPECT_EQ(env->getChannelName(0), "W");
    EXPECT_EQ(env->getChannelName(4), "Silent");
    EXPECT_EQ(compact(*env), R"(<AcousticEnvironment Label="L"><FSAScheme Order="1"/>)"
                             R"(<NullAcoustic/>)" +
                                 labels + "</AcousticEnvironment>");
}

// The table cases must fail with exact messages. The two checks after it look only at the
// exception type, which tells malformed elements from unknown model types.
TEST(AcousticEnvironment, ReadingFailures) {
    // One label short for the first case: the scheme's four channels and the null model's one call
    // for five.
    const std::string four = R"(<Labels><Label Text="a"/><Label Text="b"/><Label Text="c"/>)"
                             R"(<Label Text="d"/></Labels>)";
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {R"(<AcousticEnvironment><FSAScheme Order="1"/><NullAcoustic/>)" + four +
             "</AcousticEnvironment>",
         "A child count of 5 was expected in a 'Labels' node, but 4 was seen."},
        {R"(<AcousticEnvironment><NullAcoustic/><Labels><Name Text="a"/></Labels></AcousticEnvironment>)",
         "A label was 'Name', but 'Label' was expected."},
        {R"(<AcousticEnvironment><NullAcoustic/><Labels><Label/></Labels></AcousticEnvironment>)",
         "Attribute 'Text' not found in 'Label'."},
        {R"(<AcousticEnvironment><NullAcoustic/><Labels><Label Text="a"/></Labels>)"
         R"(<Labels><Label Text="b"/></Labels></AcousticEnvironment>)",
         "Child 'Labels' found more than once in 'AcousticEnvironment'."},
        {R"(<AcousticEnvironment><FSAScheme/></AcousticEnvironment>)",
         "Attribute 'Order' not found in 'FSAScheme'."},
    };
    for (const auto& c : cases) {
        try {
            read(c.text);
            // Reached only when reading succeeds. Without it, a case that throws nothing would
            // pass unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const slib::BadXMLException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // The reader is called directly here, because the factory would refuse the label "Env" itself,
    // with a different exception type.
    BasicAcousticFactory factory;
    EXPECT_THROW(vell3::aspace::readAcousticEnvironment(factory, slib::SXMLNode("<Env/>")),
                 slib::BadXMLException);
    // The factory's refusal of an inner component comes out of the environment reader with its
    // type unchanged.
    EXPECT_THROW(read(R"(<AcousticEnvironment><Nothing/></AcousticEnvironment>)"),
                 slib::BadStateException);
}

// The order-2 scheme inside the inner environment gives nine channels and the null model a tenth,
// hence the ten labels. Nesting shows whether the copy goes deeper than the first level.
TEST(AcousticEnvironment, CloneEvaluatesEqualWithDistinctComponents) {
    const auto env = read(
        R"(<AcousticEnvironment Label="Nested"><AcousticEnvironment><FSAScheme Order="2"/>)"
        R"(</AcousticEnvironment><NullAcoustic/><Labels>)"
        R"(<Label Text="1"/><Label Text="2"/><Label Text="3"/><Label Text="4"/><Label Text="5"/>)"
        R"(<Label Text="6"/><Label Text="7"/><Label Text="8"/><Label Text="9"/><Label Text="n"/>)"
        R"(</Labels></AcousticEnvironment>)");
    const std::unique_ptr<Acoustic> copy(env->clone());
    EXPECT_EQ(compact(*copy), compact(*env));
    EXPECT_EQ(copy->getName(), "Nested");
    for (std::uint32_t i = 0; i < env->getChannelCount(); ++i) {
        EXPECT_EQ(copy->getChannelName(i), env->getChannelName(i));
    }
    // The same point goes to both models, so the nine scheme values must agree exactly. The tenth
    // is NaN and can only be tested with isnan.
    ComplexVector a, b;
    env->evaluate(-0.3, 0.4, 0.1, 5000.0, a);
    copy->evaluate(-0.3, 0.4, 0.1, 5000.0, b);
    ASSERT_EQ(a.getLength(), 10u);
    for (std::uint32_t k = 0; k < 9; ++k) {
        EXPECT_EQ(a[k], b[k]) << k;
    }
    EXPECT_TRUE(std::isnan(b[9].real()));
    const auto* original = dynamic_cast<const AcousticEnvironment*>(env.get());
    const auto* cloned = dynamic_cast<const AcousticEnvironment*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    // The Labels element is not counted as a component, so only the inner environment and the null
    // model remain.
    ASSERT_EQ(cloned->getComponentCount(), 2u);
    // Equal output would also come from shared components, so the addresses are compared as well.
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_NE(cloned->getComponent(i).get(), original->getComponent(i).get()) << i;
    }
    // The nested environment was cloned too, not shared.
    const auto inner = slib::dynamicCast<AcousticEnvironment>(cloned->getComponent(0));
    const auto innerOriginal = slib::dynamicCast<AcousticEnvironment>(original->getComponent(0));
    ASSERT_TRUE(inner);
    EXPECT_NE(inner->getComponent(0).get(), innerOriginal->getComponent(0).get());
}

TEST(AcousticEnvironment, HasNoPoints) {
    const auto env = read(R"(<AcousticEnvironment><FSAScheme Order="1"/><FSAScheme Order="2"/>)"
                          R"(<FSAScheme Order="3"/></AcousticEnvironment>)");
    // The vector starts with two entries, so a length of zero proves that the call empties it. The
    // resize below does the same for the second call.
    PointVector points(2);
    env->getAllPoints(points);
    EXPECT_EQ(points.getLength(), 0u);
    points.resize(3);
    env->getItemPoints(1, points);
    EXPECT_EQ(points.getLength(), 0u);
    // Items are numbered by component, so with three components 3 is the first index out of range.
    EXPECT_THROW(env->getItemPoints(3, points), slib::BadParameterException);
    // Orders 1, 2 and 3 give 4, 9 and 16 channels, 29 in all. The last valid index is 28, and the
    // sum used here is 30 - 0 only if the leading 1 is counted, so it lies past the end.
    EXPECT_THROW(env->getChannelName(1 + 4 + 9 + 16), slib::BadParameterException);
}

// All threads call evaluate on one shared const model while each keeps its own output vector. The
// reference is computed before any thread starts and is only read afterwards.
TEST(AcousticEnvironment, SeveralThreadsEvaluateOneModel) {
    const auto env = read(kFsaAndNull);
    ComplexVector reference;
    env->evaluate(0.2, 0.1, -0.4, 800.0, reference);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            ComplexVector out;
            for (int i = 0; i < 200; ++i) {
                env->evaluate(0.2, 0.1, -0.4, 800.0, out);
                // Channel 4 is left out, since its NaN would differ from the reference every time.
                for (std::uint32_t k = 0; k < 4; ++k) {
                    if (out[k] != reference[k]) {
                        ADD_FAILURE() << k;
                        return;
                    }
                }
            }
        });
    }
    // The lambdas hold env and reference by reference, so the threads must end before those go out
    // of scope. Destroying a thread that is still joinable would also end the process.
    for (auto& thread : threads) {
        thread.join();
    }
}

}  // namespace
