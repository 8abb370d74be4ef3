#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/page_call.hpp"

namespace velmorant::testing {

// A sink that hands the answer to `respond`, on whatever thread answers.
std::unique_ptr<AnswerSink> answer_to(std::function<void(bool resolved, std::string json)> respond);

// The application's own page in its window "main", as the window and the harness name it.
PageCaller application_page();

}  // namespace velmorant::testing
