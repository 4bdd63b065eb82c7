#include "long_options/long_options.hpp"

#include "base/printable_text.hpp"

namespace long_options {
namespace {

bool IsOption(std::string_view argument) {
  return argument.starts_with("-") && argument != "-";
}

}  // namespace

const Option* Find(std::span<const Option> table, std::string_view name) {
  for (const Option& option : table) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::string GivenTwice(std::span<const Given> given) {
  for (std::size_t at = 0; at < given.size(); ++at) {
    for (std::size_t earlier = 0; earlier < at; ++earlier) {
      if (given[earlier].name == given[at].name) {
        return "option " + std::string(given[at].name) + " given twice";
      }
    }
  }
  return {};
}

Reading Read(std::span<const Option> table, std::span<const std::string> arguments) {
  Reading reading;
  auto fail = [&reading](std::string error) {
    reading.error = std::move(error);
    return reading;
  };
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    if (argument == "--") {
      reading.operands.insert(reading.operands.end(),
                              arguments.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                              arguments.end());
      break;
    }
    if (!IsOption(argument)) {
      reading.operands.emplace_back(argument);
      continue;
    }
    const std::size_t equals = argument.find('=');
    const Option* option = Find(table, argument.substr(0, equals));
    if (option == nullptr) return fail("unknown option " + pc::Quoted(argument.substr(0, equals)));
    const std::string name(option->name);
    Given given{option->name, {}};
    if (option->takes == Takes::kNothing) {
      if (equals != std::string_view::npos) return fail("option " + name + " takes no value");
    } else if (equals != std::string_view::npos) {
      given.value = argument.substr(equals + 1);
    } else if (at + 1 < arguments.size()) {
      given.value = arguments[++at];
    }
    if (option->takes == Takes::kValue && given.value.empty()) {
      return fail("option " + name + " needs a value");
    }
    reading.options.push_back(std::move(given));
    if (std::string twice = GivenTwice(reading.options); !twice.empty()) return fail(twice);
  }
  return reading;
}

}  // namespace long_options
