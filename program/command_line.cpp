#include "program/command_line.h"

#include <algorithm>
#include <cstring>

#include "base/strings.h"

#ifndef KIT_VERSION
#error "KIT_VERSION, the project's version, is set by program/CMakeLists.txt"
#endif

namespace kit {

namespace {

enum class OptionId { output_dir, png, jobs, quiet, help, version };

struct OptionRule {
    OptionId id;
    char short_name; // 0 for none
    const char* long_name;
    const char* value_name; // null for a flag
    const char* text;
};

// The options in the order that --help lists them.
constexpr OptionRule option_rules[] = {
    {OptionId::output_dir, 'o', "output-dir", "DIR", "write the outputs under DIR instead of beside each input"},
    {OptionId::png, 0, "png", nullptr, "write pictures and alpha maps as PNG files"},
    // %s: the program's verb, "convert" or "extract".
    {OptionId::jobs, 'j', "jobs", "N", "%s N inputs at once (default 1)"},
    {OptionId::quiet, 'q', "quiet", nullptr, "no progress line"},
    {OptionId::help, 'h', "help", nullptr, "usage and options on standard output, exit 0"},
    {OptionId::version, 0, "version", nullptr, "program, edition and kit version, exit 0"},
};

bool offered(const Program& program, const OptionRule& rule)
{
    return rule.id != OptionId::png || program.takes_png;
}

const OptionRule* find_short(const Program& program, char name)
{
    for (const OptionRule& rule : option_rules)
        if (rule.short_name == name && offered(program, rule))
            return &rule;
    return nullptr;
}

const OptionRule* find_long(const Program& program, const std::string& name)
{
    for (const OptionRule& rule : option_rules)
        if (name == rule.long_name && offered(program, rule))
            return &rule;
    return nullptr;
}

// How messages name an option: "-j" or "--jobs" as it was written.
std::string shown_name(const OptionRule& rule, bool as_long)
{
    return as_long ? std::string("--") + rule.long_name : std::string("-") + rule.short_name;
}

// Takes the value of an option into options; returns what is wrong with it.
std::string take_value(const OptionRule& rule, const std::string& shown, const std::string& value, Options& options)
{
    if (rule.id == OptionId::output_dir) {
        if (value.empty())
            return "option " + shown + " needs a folder";
        options.output_dir = value;
        return {};
    }
    // jobs: a decimal number from 1 to max_jobs, nothing else.
    unsigned long number = 0;
    bool valid = !value.empty() && value.size() <= 5;
    for (const char c : value)
        valid = valid && c >= '0' && c <= '9';
    if (valid)
        number = std::stoul(value);
    if (!valid || number < 1 || number > max_jobs)
        return format_string("option %s needs a number from 1 to %u, not \"%s\"", shown.c_str(), max_jobs,
                             escape_for_terminal(value).c_str());
    options.jobs = unsigned(number);
    return {};
}

void set_flag(const OptionRule& rule, Options& options)
{
    switch (rule.id) {
    case OptionId::png: options.png = true; break;
    case OptionId::quiet: options.quiet = true; break;
    case OptionId::help: options.help = true; break;
    case OptionId::version: options.version = true; break;
    case OptionId::output_dir:
    case OptionId::jobs: break;
    }
}

} // namespace

std::string parse_command_line(const Program& program, const std::vector<std::string>& arguments,
                               Options& options)
{
    options = Options{};
    bool only_inputs = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (only_inputs || argument.size() < 2 || argument[0] != '-') {
            if (!only_inputs && argument == "-")
                return "unknown option \"-\"";
            options.inputs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            only_inputs = true;
            continue;
        }
        if (argument[1] == '-') {
            const size_t equals = argument.find('=');
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionRule* rule = find_long(program, name);
            if (!rule)
                return "unknown option \"" + escape_for_terminal(argument.substr(0, equals)) + "\"";
            const std::string shown = shown_name(*rule, true);
            if (!rule->value_name) {
                if (equals != std::string::npos)
                    return "option " + shown + " takes no value";
                set_flag(*rule, options);
                continue;
            }
            if (equals == std::string::npos && i + 1 == arguments.size())
                return "option " + shown + " needs a value";
            const std::string value = equals != std::string::npos ? argument.substr(equals + 1) : arguments[++i];
            if (std::string wrong = take_value(*rule, shown, value, options); !wrong.empty())
                return wrong;
            continue;
        }
        // One or more short options; one that takes a value takes the rest.
        for (size_t at = 1; at < argument.size(); ++at) {
            const OptionRule* rule = find_short(program, argument[at]);
            if (!rule)
                return "unknown option \"-" + escape_for_terminal(argument.substr(at, 1)) + "\"";
            if (!rule->value_name) {
                set_flag(*rule, options);
                continue;
            }
            const std::string shown = shown_name(*rule, false);
            if (at + 1 == argument.size() && i + 1 == arguments.size())
                return "option " + shown + " needs a value";
            const std::string value = at + 1 < argument.size() ? argument.substr(at + 1) : arguments[++i];
            if (std::string wrong = take_value(*rule, shown, value, options); !wrong.empty())
                return wrong;
            break;
        }
    }
    if (options.inputs.empty() && !options.help && !options.version)
        return "no input given";
    return {};
}

std::string usage_text(const Program& program, const std::string& invoked_as)
{
    return std::string(program.banner) + "usage: " + escape_for_terminal(invoked_as) + " " + program.operands +
           "\n";
}

std::string help_text(const Program& program, const std::string& invoked_as)
{
    std::string text = std::string(program.banner) + "usage: " + escape_for_terminal(invoked_as) +
                       " [OPTIONS] INPUT...\n";
    for (const OptionRule& rule : option_rules) {
        if (!offered(program, rule))
            continue;
        std::string left = rule.short_name ? format_string("  -%c, --%s", rule.short_name, rule.long_name)
                                           : format_string("      --%s", rule.long_name);
        if (rule.value_name)
            left += std::string(" ") + rule.value_name;
        left.resize(std::max<size_t>(left.size() + 1, 25), ' ');
        text += left + (rule.id == OptionId::jobs ? format_string(rule.text, program.verb) : rule.text) + "\n";
    }
    text += std::string("      --") + std::string(25 - 8, ' ') +
            "the arguments after it are inputs, even when they begin with \"-\"\n";
    text += program.folder_rule;
    return text;
}

std::string version_line(const Program& program)
{
    return program.edition ? format_string("%s %s (kit %s)", program.name, program.edition, KIT_VERSION)
                           : format_string("%s (kit %s)", program.name, KIT_VERSION);
}

} // namespace kit
