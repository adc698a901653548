/*
 * Turns circular decoder designs into gain matrices and FIR filters for a spherical-harmonic
 * field, and measures such filters. A design is levelled in place first, then spread over the
 * field channels by fieldMatrix and made into filters by gainDecoder or dualBandDecoder; the
 * matrix holds copies, so scaling the design afterwards does not reach it. The measuring functions
 * encode a source direction, run it through the filters at one frequency and read a signed gain
 * per main speaker. Both directions depend on the same 4 pi factor and on main speakers being
 * listed in channel order.
 */
#include "libbuilder/sh_decoder.h"

#include <cmath>
#include <complex>
#include <memory>

#include "math/spherical_harmonics.h"

namespace libbuilder {

namespace {

constexpr double kFourPi = 4 * M_PI;

// Degree 2 occupies channels 4 to 8: m = -2 gives 4, m = 0 gives 6 and m = 2 gives 8.
int acn(int l, int m) { return l * (l + 1) + m; }

// Main speakers' column indices in the layout, in channel order.
std::vector<int> mainColumns(const LayoutSpec& layout) {
    // For Surround 5.1 this gives 0, 1, 2, 4, 5, as the bass sits at index 3. The order matches
    // mainSpeakerAzimuths, so one index serves both lists.
    std::vector<int> cols;
    for (size_t i = 0; i < layout.speakers.size(); ++i)
        if (!layout.speakers[i].bass)
            cols.push_back(static_cast<int>(i));
    return cols;
}

// Complex response of every filter at one frequency, summed over the field.
void speakerResponses(const FirDecoder& dec, const std::vector<int>& cols, double frequencyHz,
                      const float* fieldGains, std::vector<double>& magnitudes) {
    const double w = 2 * M_PI * frequencyHz / dec.sampleRate;
    // The phase of each tap position is the same for every filter, so it is computed once instead
    // of per row and speaker.
    std::vector<std::complex<double>> phasor(dec.width);
    for (std::uint32_t n = 0; n < dec.width; ++n)
        phasor[n] = std::polar(1.0, -w * static_cast<double>(dec.start + n));
    magnitudes.assign(cols.size(), 0.0);
    for (size_t k = 0; k < cols.size(); ++k) {
        std::complex<double> sum = 0;
        for (int r = 0; r < dec.rows; ++r) {
            const float* h = dec.filter(r, cols[k]);
            std::complex<double> hr = 0;
            for (std::uint32_t n = 0; n < dec.width; ++n)
                hr += static_cast<double>(h[n]) * phasor[n];
            sum += static_cast<double>(fieldGains[r]) * hr;
        }
        // Every filter is linear-phase about the same centre, so removing that
        // common delay leaves a real, signed gain.
        const double centre = dec.start + (static_cast<double>(dec.width) - 1) / 2;
        // The sign survives, so an inverted speaker yields a negative value. Taking the real part
        // drops only rounding residue as long as the taps are symmetric about the centre. A
        // one-tap decoder starting at 0 has its centre at 0 and is not rotated.
        magnitudes[k] = (sum * std::polar(1.0, w * centre)).real();
    }
}

}  // namespace

double decoderLevel(int mainSpeakerCount) {
    // One speaker gives about 3.545 and four give about 5.013: the level grows with the fourth
    // root of the count, its square with the square root.
    return std::sqrt(kFourPi) * std::pow(static_cast<double>(mainSpeakerCount), 0.25);
}

double sectoralGain(int degree) {
    hcml::RealSphericalHarmonic h;
    h.degree = degree;
    h.order = degree;
    h.normalise();
    // At the horizon (Legendre argument 0) and azimuth 0 the cosine harmonic
    // is exactly its factor; for degree 0 this includes the sqrt(0.5) of m = 0.
    return kFourPi * h.evaluate(0.0, 0.0);
}

GainMatrix fieldMatrix(const CircularDecoder& d, int fieldOrder, const LayoutSpec& layout) {
    // A field of order 3 has 16 rows. Those that are not sectoral stay zero, so the decoder
    // ignores them.
    const int rows = (fieldOrder + 1) * (fieldOrder + 1);
    GainMatrix m(rows, static_cast<int>(layout.speakers.size()));
    const std::vector<int> cols = mainColumns(layout);
    for (size_t k = 0; k < cols.size() && k < d.coeff.size(); ++k) {
        const std::vector<double>& c = d.coeff[k];
        m.at(0, cols[k]) = c[0] / sectoralGain(0);
        // Stops at the lower of the two orders: a smaller design leaves the upper channels silent,
        // a larger one is cut off.
        for (int l = 1; l <= d.order && l <= fieldOrder; ++l) {
            const double s = sectoralGain(l);
            // Each coefficient list holds the constant, then a cosine and sine pair per degree.
            // For degree 2 the cosine goes from c[3] to row 8 and the sine from c[4] to row 4.
            // Dividing by the factor the channel carries, sign included, leaves the plain c cos or
            // c sin after decoding.
            m.at(acn(l, l), cols[k]) = c[static_cast<size_t>(2 * l - 1)] / s;
            m.at(acn(l, -l), cols[k]) = c[static_cast<size_t>(2 * l)] / s;
        }
    }
    return m;
}

namespace {

// Amplitude level of one set of speaker gains: root energy or pressure.
double amplitude(const std::vector<double>& g, LevelMeasure measure) {
    // Gains of 1 and -0.5 give about 1.118 by energy but 0.5 by pressure, where the inverted
    // speaker subtracts.
    double sum = 0;
    if (measure == LevelMeasure::Energy) {
        for (double v : g)
            sum += v * v;
        return std::sqrt(sum);
    }
    for (double v : g)
        sum += v;
    return std::fabs(sum);
}

}  // namespace

void normaliseLevel(CircularDecoder& d, LevelMeasure measure) {
    if (d.azimuths.empty())
        return;
    std::vector<double> g;
    // Squares are averaged for both measures, so a pressure level is matched as a root mean
    // square. Single directions may still lie above or below the target.
    double mean = 0;
    for (double az : d.azimuths) {
        d.gainsAt(az, g);
        const double a = amplitude(g, measure);
        mean += a * a;
    }
    mean /= static_cast<double>(d.azimuths.size());
    // A silent decoder is left as it is, since it has no level to divide by. With four speakers
    // and a mean energy of 4, the factor is 5.013 / 2, about 2.507.
    if (mean > 0)
        d.scale(decoderLevel(static_cast<int>(d.azimuths.size())) / std::sqrt(mean));
}

namespace {

double meanEnergyOverCircle(const CircularDecoder& d) {
    std::vector<double> g;
    double sum = 0;
    // The step at 2 pi is left out because it would count the front direction twice.
    for (int step = 0; step < kCircleSteps; ++step) {
        d.gainsAt(2 * M_PI * step / kCircleSteps, g);
        for (double v : g)
            sum += v * v;
    }
    return sum / kCircleSteps;
}

}  // namespace

void matchMeanEnergy(CircularDecoder& d, const CircularDecoder& reference) {
    // The reference should already be at its final level, as later scaling of it is not followed.
    // Energy grows with the square of the gain, so a reference with four times the energy doubles
    // d.
    const double e = meanEnergyOverCircle(d), r = meanEnergyOverCircle(reference);
    if (e > 0 && r > 0)
        d.scale(std::sqrt(r / e));
}

std::vector<double> crossoverLowPass(double sampleRate, double crossoverHz, int delay) {
    // The odd length puts the peak exactly on tap number delay, which the complementary high band
    // needs.
    const int length = 2 * delay + 1;
    std::vector<double> h(static_cast<size_t>(length));
    const double fc = crossoverHz / sampleRate;
    double sum = 0;
    for (int n = 0; n < length; ++n) {
        const double t = n - delay;
        // At the centre the quotient would be 0 / 0, so its limit 2 fc is used.
        const double sinc = t == 0 ? 2 * fc : std::sin(2 * M_PI * fc * t) / (M_PI * t);
        // The offsets of one keep the end taps from being zero: with delay 1 the three weights are
        // 0.5, 1 and 0.5.
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * (n + 1) / (length + 1));
        h[static_cast<size_t>(n)] = sinc * window;
        sum += h[static_cast<size_t>(n)];
    }
    for (double& v : h)
        v /= sum;  // unity gain at DC
    return h;
}

FirDecoder gainDecoder(const GainMatrix& m, double sampleRate) {
    FirDecoder d;
    d.sampleRate = sampleRate;
    d.start = 0;
    d.width = 1;
    d.rows = m.rows;
    d.cols = m.cols;
    d.taps.resize(static_cast<size_t>(m.rows) * m.cols);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            *d.filter(r, c) = static_cast<float>(m.at(r, c));
    return d;
}

FirDecoder dualBandDecoder(const GainMatrix& low, const GainMatrix& high, double sampleRate,
                           double crossoverHz, int delayAt48k) {
    // The same delay in time at every rate.
    const int delay = static_cast<int>(std::lround(delayAt48k * sampleRate / 48000.0));
    // A delayAt48k of 480 becomes 441 samples at 44100 Hz, 10 ms at both rates, and gives 883
    // taps.
    const std::vector<double> lp = crossoverLowPass(sampleRate, crossoverHz, delay);
    FirDecoder d;
    d.sampleRate = sampleRate;
    d.start = 0;
    d.width = static_cast<std::uint32_t>(lp.size());
    // The shape comes from the high matrix and low is read at the same indices, so both must have
    // equal rows and columns.
    d.rows = high.rows;
    d.cols = high.cols;
    d.taps.assign(static_cast<size_t>(d.rows) * d.cols * d.width, 0.0f);
    for (int r = 0; r < d.rows; ++r)
        for (int c = 0; c < d.cols; ++c) {
            const double gl = low.at(r, c), gh = high.at(r, c);
            float* h = d.filter(r, c);
            for (std::uint32_t n = 0; n < d.width; ++n) {
                // A unit pulse at the delay minus the low-pass. Its taps sum to zero, so the high
                // gain has no effect at DC; where both gains are equal, the low-pass cancels and
                // only the delayed gain remains.
                const double hp = (static_cast<int>(n) == delay ? 1.0 : 0.0) - lp[n];
                h[n] = static_cast<float>(gl * lp[n] + gh * hp);
            }
        }
    return d;
}

FieldEncoder referenceEncoder() {
    // Copies of the returned function share this table and keep it alive.
    auto table = std::make_shared<hcml::RealSphericalHarmonicTable>();
    hcml::makeACNHarmonics(36, *table);
    return [table](double x, double y, double z, float* gains) {
        // The height z is passed on directly as the Legendre argument, which is why the direction
        // must have unit length.
        const double az = std::atan2(y, x);
        for (std::uint32_t k = 0; k < 36; ++k)
            gains[k] = static_cast<float>(kFourPi * (*table)[k].evaluate(az, z));
    };
}

CircleMetrics measureDecoder(const FirDecoder& dec, const LayoutSpec& layout, double frequencyHz,
                             const FieldEncoder& encoder, const ImageTargets& targets) {
    const std::vector<int> cols = mainColumns(layout);
    const std::vector<double> az = mainSpeakerAzimuths(layout);
    return measureCircle(
        [&](double phi, std::vector<double>& gains) {
            // Room for order 5, (5 + 1)^2 channels. The decoder reads as many as it has rows, so
            // it may not have more than 36.
            float field[36];
            encoder(std::cos(phi), std::sin(phi), 0.0, field);
            speakerResponses(dec, cols, frequencyHz, field, gains);
        },
        az, targets);
}

std::vector<double> speakerDirectionLevelsDb(const FirDecoder& dec, const LayoutSpec& layout,
                                             double frequencyHz, const FieldEncoder& encoder,
                                             LevelMeasure measure) {
    const std::vector<int> cols = mainColumns(layout);
    const std::vector<double> az = mainSpeakerAzimuths(layout);
    const double k = decoderLevel(static_cast<int>(az.size()));
    std::vector<double> levels, g;
    for (double a : az) {
        float field[36];
        encoder(std::cos(a), std::sin(a), 0.0, field);
        speakerResponses(dec, cols, frequencyHz, field, g);
        // The amplitude is already a root, hence 20 log10: half the reference level gives -6.02
        // dB. A silent decoder gives minus infinity.
        levels.push_back(20 * std::log10(amplitude(g, measure) / k));
    }
    return levels;
}

}  // namespace libbuilder
