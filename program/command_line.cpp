/*
 * Turns an argument list into Options and builds the usage, help and version texts, with one table
 * of rules behind both the parsing and the help. Each option is looked up in that table among
 * those the program offers, then goes to set_flag when its rule has no value name and to
 * take_value otherwise. The first mistake ends the parse with its message. Help walks the same
 * table through the same filter, so an option refused as unknown is not listed either.
 */
#include "program/command_line.h"

#include <algorithm>
#include <cstring>

#include "base/strings.h"

#ifndef KIT_VERSION
#error "KIT_VERSION, the project's version, is set by program/CMakeLists.txt"
#endif

namespace kit {

namespace {

enum class OptionId { from_dir, output_dir, png, canvas, all, recompress, level, jobs, quiet, verbose, help, version };

// A null value_name sends an option to set_flag, any other to take_value. A new id has to be
// handled there: take_value stores whatever is neither a folder option nor jobs as the level.
struct OptionRule {
    OptionId id;
    char short_name; // 0 for none
    const char* long_name;
    const char* value_name; // null for a flag
    // May hold a %s only in rows that text_of passes through format_string; the other rows are
    // shown as they stand.
    const char* text;
};

// The options in the order that --help lists them.
constexpr OptionRule option_rules[] = {
    // %s: the program whose outputs are edited, "rorerar" or "zadero".
    {OptionId::from_dir, 0, "from", "DIR", "read the edited files under DIR, where `%s -o DIR` wrote them, instead of beside each input"},
    {OptionId::output_dir, 'o', "output-dir", "DIR", "write the outputs under DIR instead of beside each input"},
    {OptionId::png, 0, "png", nullptr, "write pictures and alpha maps as PNG files"},
    {OptionId::canvas, 0, "canvas", nullptr, "read the names and canvas pictures of rorerar-1.03"},
    {OptionId::all, 0, "all", nullptr, "write every container, also one in which nothing changed"},
    {OptionId::recompress, 0, "recompress", nullptr, "encode every picture and entry anew, changed or not"},
    {OptionId::level, 0, "level", "N", "compression level from 1 to 12 (default 6)"},
    // %s: the program's verb, "convert" or "extract".
    {OptionId::jobs, 'j', "jobs", "N", "%s N inputs at once (default 1)"},
    {OptionId::quiet, 'q', "quiet", nullptr, "no progress line"},
    {OptionId::verbose, 'v', "verbose", nullptr, "a line for each replaced item on standard output"},
    {OptionId::help, 'h', "help", nullptr, "usage and options on standard output, exit 0"},
    {OptionId::version, 0, "version", nullptr, "program, edition and kit version, exit 0"},
};

// An id without a case here is offered by every program, so an option meant for some of them needs
// its own case.
bool offered(const Program& program, const OptionRule& rule)
{
    switch (rule.id) {
    case OptionId::png: return program.takes_png;
    case OptionId::canvas: return program.takes_canvas;
    case OptionId::from_dir:
    case OptionId::all:
    case OptionId::recompress:
    case OptionId::level:
    case OptionId::verbose: return program.repacks;
    default: return true;
    }
}

// Null stands both for a letter that no rule has and for an option this program does not offer, so
// the caller reports the two alike. The result points into the constant table and stays valid.
const OptionRule* find_short(const Program& program, char name)
{
    for (const OptionRule& rule : option_rules)
        if (rule.short_name == name && offered(program, rule))
            return &rule;
    return nullptr;
}

// Compares whole names, so a shortened "--out" does not find "output-dir".
const OptionRule* find_long(const Program& program, const std::string& name)
{
    for (const OptionRule& rule : option_rules)
        if (name == rule.long_name && offered(program, rule))
            return &rule;
    return nullptr;
}

// What --help says of the option for the program.
std::string text_of(const OptionRule& rule, const Program& program)
{
    switch (rule.id) {
    case OptionId::jobs: return format_string(rule.text, program.verb);
    case OptionId::from_dir: return format_string(rule.text, program.edits_outputs_of);
    // Repacking programs get another text because parse_command_line refuses them an empty output
    // folder.
    case OptionId::output_dir:
        if (program.repacks)
            return "write the repacked containers under DIR (required)";
        return rule.text;
    default: return rule.text;
    }
}

// How messages name an option: "-j" or "--jobs" as it was written.
std::string shown_name(const OptionRule& rule, bool as_long)
{
    return as_long ? std::string("--") + rule.long_name : std::string("-") + rule.short_name;
}

// Takes the value of an option into options; returns what is wrong with it.
std::string take_value(const OptionRule& rule, const std::string& shown, const std::string& value, Options& options)
{
    if (rule.id == OptionId::output_dir || rule.id == OptionId::from_dir) {
        // An empty folder is how Options says that the option was not given, so "--from=" has to
        // be refused here and not stored.
        if (value.empty())
            return "option " + shown + " needs a folder";
        (rule.id == OptionId::output_dir ? options.output_dir : options.from_dir) = value;
        return {};
    }
    // jobs and level: a decimal number in their range, nothing else.
    const unsigned lowest = rule.id == OptionId::jobs ? 1 : unsigned(min_level);
    const unsigned highest = rule.id == OptionId::jobs ? max_jobs : unsigned(max_level);
    unsigned long number = 0;
    // Five characters at most keep std::stoul within its range, so it cannot throw. The length
    // counts before the value does: "000004" is refused although 4 is in range.
    bool valid = !value.empty() && value.size() <= 5;
    for (const char c : value)
        valid = valid && c >= '0' && c <= '9';
    if (valid)
        number = std::stoul(value);
    if (!valid || number < lowest || number > highest)
        return format_string("option %s needs a number from %u to %u, not \"%s\"", shown.c_str(), lowest, highest,
                             escape_for_terminal(value).c_str());
    // The range check above has passed, so neither cast can lose anything.
    if (rule.id == OptionId::jobs)
        options.jobs = unsigned(number);
    else
        options.level = int(number);
    return {};
}

// The ids that take a value are listed without effect. With no default case, a compiler that
// checks switches over enums can point out an id that was added and forgotten here.
void set_flag(const OptionRule& rule, Options& options)
{
    switch (rule.id) {
    case OptionId::png: options.png = true; break;
    case OptionId::canvas: options.canvas = true; break;
    case OptionId::all: options.all = true; break;
    case OptionId::recompress: options.recompress = true; break;
    case OptionId::quiet: options.quiet = true; break;
    case OptionId::verbose: options.verbose = true; break;
    case OptionId::help: options.help = true; break;
    case OptionId::version: options.version = true; break;
    case OptionId::from_dir:
    case OptionId::output_dir:
    case OptionId::level:
    case OptionId::jobs: break;
    }
}

} // namespace

// An option given twice keeps its last value, while inputs add up in order. After an error,
// options holds what was read before the mistake.
std::string parse_command_line(const Program& program, const std::vector<std::string>& arguments,
                               Options& options)
{
    options = Options{};
    bool only_inputs = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The length test also takes an empty argument as an input. A lone "-" gets here too and
        // is refused, unless it comes after "--".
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
            // The first "=" splits name from value: "--from=a=b" gives "from" and "a=b". For
            // "--jobs=4" it is at 6, so the name is the 4 characters from position 2.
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
            // Has to come before the next line, which steps to the following argument without a
            // check of its own.
            if (equals == std::string::npos && i + 1 == arguments.size())
                return "option " + shown + " needs a value";
            // The following argument is taken whatever it looks like: "--output-dir -q" names a
            // folder "-q". "--jobs=" has an empty value and leaves the next argument alone.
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
            // In "-qj4" the q sets its flag, then j takes "4". A "=" is not skipped here, so
            // "-j=4" hands "=4" to take_value, which refuses it.
            const std::string value = at + 1 < argument.size() ? argument.substr(at + 1) : arguments[++i];
            if (std::string wrong = take_value(*rule, shown, value, options); !wrong.empty())
                return wrong;
            // The value used up the rest of this argument or the whole next one, so no letters are
            // left to read as options.
            break;
        }
    }
    // Comes after the loop, so a wrong option beside --help is still reported, and before the
    // checks below, so --help needs neither an input nor an output folder.
    if (options.help || options.version)
        return {};
    if (options.inputs.empty())
        return "no input given";
    if (program.repacks && options.output_dir.empty())
        return "no output folder given (-o DIR)";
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
        // Both forms put the long name after six columns, so the names line up with or without a
        // short one.
        std::string left = rule.short_name ? format_string("  -%c, --%s", rule.short_name, rule.long_name)
                                           : format_string("      --%s", rule.long_name);
        if (rule.value_name)
            left += std::string(" ") + rule.value_name;
        // Pads to 25 columns, but leaves at least one space after a longer left part. "  -o,
        // --output-dir DIR" has 22 columns and gets three spaces.
        left.resize(std::max<size_t>(left.size() + 1, 25), ' ');
        text += left + text_of(rule, program) + "\n";
    }
    // "--" has no row in the table, since the parser handles it itself. Its 8 columns and 17
    // spaces reach the same column 25.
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
