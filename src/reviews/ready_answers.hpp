#pragma once
// The ready answers across every pull ever made on this computer: top complaints, why
// customers leave and why customers choose, each as Markdown and as a CSV table.
#include "reviews/report_files.hpp"
#include "reviews/reviews_store.hpp"

namespace vt::reviews {

inline constexpr std::size_t kAnswerQuoteChars = 160;
inline constexpr std::size_t kAnswerQuoteMinChars = 60;  // a quote needs a longer review text

// The six files of the three answers (".md" and ".csv" of each, in the order of kAnswers),
// built over every readable raw pull of the store and dated today; nothing when there is no
// pull. A business pulled in two states counts once.
ReportFiles ready_answers(const Store& store);

}  // namespace vt::reviews
