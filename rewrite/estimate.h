#pragma once

#include <QString>
#include <vector>

namespace quenvaro {

struct Hop;

// What a run would cost, measured before anything is sent.
struct CostEstimate {
    qint64 characters = 0;  // to be billed: every piece of every hop not already in the store
    qint64 reused = 0;      // of pieces whose answers are kept (the hops known exactly)
    qint64 sentThisMonth = 0;
    // False when this month's count went with a damaged database: what is left is not known,
    // and every run that sends anything asks first.
    bool monthKnown = true;
    qint64 allowance = 0;  // the month's free characters (free_chars, by tier)
    double pricePerMillion = 0;
    qint64 left() const { return allowance > sentThisMonth ? allowance - sentThisMonth : 0; }
    qint64 beyond() const { return characters > left() ? characters - left() : 0; }
    double price() const { return double(beyond()) * pricePerMillion / 1e6; }
    bool passesAllowance() const { return characters > 0 && (!monthKnown || characters > left()); }
    CostEstimate& operator+=(const CostEstimate& other);
};

// The month's figures of the current app ID, with nothing to send yet.
CostEstimate monthAllowance();

// The estimate for running the chain on the text with the current settings, cut and looked up
// piece by piece as the run will send them: a piece whose every hop is kept is followed
// exactly; from the first hop of a piece that is not kept, its later hops are counted at the
// length that lengthRatio() gives.
CostEstimate estimateRun(const std::vector<Hop>& chain, const QString& text);

// The estimate, what is left and the price of the rest, as the question before a run and the
// batch companion's refusal tell them, with the note that only this computer is counted.
QString costText(const CostEstimate& estimate);

}  // namespace quenvaro
