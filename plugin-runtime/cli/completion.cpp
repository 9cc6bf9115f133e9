// Static completion scripts: the command tree is written into the script as
// a table of transitions (command, word) -> command, the flags each command
// accepts and which of them take a value. The script walks the words typed
// so far through that table and offers the children or flags of the command
// it reached. Nothing calls the program back, so completing never runs any
// of its code.
#include "plugin-runtime/cli/completion.h"

#include <algorithm>
#include <vector>

#include "plugin-runtime/cli/command.h"

namespace dral::cli {

namespace {

struct Node {
  const Command* command;
  std::string id;  // "c0", "c1", ... in pre-order; "c0" is the root
};

std::vector<Node> Nodes(const Command& root) {
  std::vector<Node> nodes;
  std::vector<const Command*> stack{&root};
  while (!stack.empty()) {
    const Command* c = stack.back();
    stack.pop_back();
    nodes.push_back(Node{c, "c" + std::to_string(nodes.size())});
    std::vector<Command*> children = c->SortedCommands();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return nodes;
}

const std::string& IdOf(const std::vector<Node>& nodes, const Command* c) {
  for (const Node& n : nodes) {
    if (n.command == c) return n.id;
  }
  return nodes.front().id;  // unreachable: every child is a node
}

// The text as one shell word in single quotes (safe in bash, zsh and fish
// when it holds no backslash; fish also reads \' and \\ inside quotes).
std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string FishQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c == '\n' ? ' ' : c;
  }
  out += '\'';
  return out;
}

// A shell identifier made from the program name.
std::string Identifier(std::string_view name) {
  std::string out;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out += ok ? c : '_';
  }
  return out;
}

bool Offered(const Command& c) { return !c.Hidden() && c.Deprecated().empty(); }

// The flags a command accepts when it runs, the help flag included.
struct FlagWords {
  std::vector<std::string> offered;  // "--name" and "-n" of visible flags
  std::vector<std::string> valued;   // forms that take the next word as value
  std::vector<const Flag*> visible;
};

FlagWords FlagsOf(const Command& c) {
  FlagWords words;
  FlagSet all = c.AllFlags();
  for (const Flag* flag : all.Sorted()) {
    bool valued = flag->implied_value.empty();
    if (!flag->hidden) {
      words.offered.push_back("--" + flag->name);
      if (flag->HasShorthand()) words.offered.push_back(std::string("-") + flag->shorthand);
      words.visible.push_back(flag);
    }
    if (valued) {
      words.valued.push_back("--" + flag->name);
      if (flag->HasShorthand()) words.valued.push_back(std::string("-") + flag->shorthand);
    }
  }
  FlagSet help;
  if (const Flag* flag = c.AddHelpFlagTo(help)) {
    words.offered.push_back("--help");
    if (flag->HasShorthand()) words.offered.push_back("-h");
  }
  std::sort(words.offered.begin(), words.offered.end());
  return words;
}

// Words for `compgen -W`, which expands each word again: every character
// outside a plain set is escaped with a backslash so that a name is offered
// as written and never runs anything.
std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    for (char c : w) {
      bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   std::string_view("-_.,:/@%+=").find(c) != std::string_view::npos;
      if (!plain) out += '\\';
      out += c;
    }
  }
  return out;
}

// The bash function body shared by the bash and zsh scripts.
std::string BashFunction(const Command& root, const std::string& function) {
  std::vector<Node> nodes = Nodes(root);
  std::string s;
  s += function + "() {\n";
  s += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" node=c0 word i skip=0\n";
  s += "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
  s += "        word=\"${COMP_WORDS[i]}\"\n";
  s += "        if ((skip)); then skip=0; continue; fi\n";
  s += "        case \"$word\" in\n";
  s += "            --) COMPREPLY=(); return ;;\n";
  s += "            -*=*) continue ;;\n";
  s += "            -*)\n";
  s += "                case \"$node $word\" in\n";
  bool any_valued = false;
  for (const Node& n : nodes) {
    for (const std::string& form : FlagsOf(*n.command).valued) {
      s += "                    " + ShellQuote(n.id + " " + form) + ") skip=1 ;;\n";
      any_valued = true;
    }
  }
  if (!any_valued) s += "                    '') ;;\n";
  s += "                esac\n";
  s += "                continue ;;\n";
  s += "        esac\n";
  s += "        case \"$node $word\" in\n";
  for (const Node& n : nodes) {
    for (const Command* child : n.command->Commands()) {
      std::string patterns = ShellQuote(n.id + " " + std::string(child->Name()));
      for (const std::string& alias : child->Aliases()) patterns += "|" + ShellQuote(n.id + " " + alias);
      s += "            " + patterns + ") node=" + IdOf(nodes, child) + " ;;\n";
    }
  }
  s += "        esac\n";
  s += "    done\n";
  s += "    local words=\n";
  s += "    case \"$cur\" in\n";
  s += "        -*)\n";
  s += "            case \"$node\" in\n";
  for (const Node& n : nodes) {
    s += "                " + n.id + ") words=" + ShellQuote(Join(FlagsOf(*n.command).offered)) + " ;;\n";
  }
  s += "            esac ;;\n";
  s += "        *)\n";
  s += "            case \"$node\" in\n";
  for (const Node& n : nodes) {
    std::vector<std::string> names;
    for (const Command* child : n.command->SortedCommands()) {
      if (!Offered(*child)) continue;
      names.emplace_back(child->Name());
      for (const std::string& alias : child->Aliases()) names.push_back(alias);
    }
    if (!names.empty()) s += "                " + n.id + ") words=" + ShellQuote(Join(names)) + " ;;\n";
  }
  s += "            esac ;;\n";
  s += "    esac\n";
  s += "    local IFS=$'\\n'\n";
  s += "    COMPREPLY=($(IFS=' ' compgen -W \"$words\" -- \"$cur\"))\n";
  s += "}\n";
  return s;
}

}  // namespace

std::string BashCompletionScript(const Command& root) {
  std::string name(root.Name());
  std::string function = "__" + Identifier(name) + "_complete";
  std::string s = "# bash completion for " + name + "\n";
  s += BashFunction(root, function);
  s += "complete -o default -F " + function + " " + ShellQuote(name) + "\n";
  return s;
}

std::string ZshCompletionScript(const Command& root) {
  std::string name(root.Name());
  std::string function = "__" + Identifier(name) + "_complete";
  // zsh runs the bash function through its bash completion layer.
  std::string s = "#compdef " + name + "\n";
  s += "# zsh completion for " + name + "\n";
  s += "autoload -U +X compinit && compinit\n";
  s += "autoload -U +X bashcompinit && bashcompinit\n";
  s += BashFunction(root, function);
  s += "complete -o default -F " + function + " " + ShellQuote(name) + "\n";
  return s;
}

std::string FishCompletionScript(const Command& root) {
  std::vector<Node> nodes = Nodes(root);
  std::string name(root.Name());
  std::string program = FishQuote(name);
  std::string function = "__" + Identifier(name) + "_node";
  std::string s = "# fish completion for " + name + "\n";
  s += "function " + function + "\n";
  s += "    set -l node c0\n";
  s += "    set -l skip 0\n";
  s += "    set -l valued";
  for (const Node& n : nodes) {
    for (const std::string& form : FlagsOf(*n.command).valued) s += " " + FishQuote(n.id + " " + form);
  }
  s += "\n";
  s += "    set -l words (commandline -opc)\n";
  s += "    set -e words[1]\n";
  s += "    for word in $words\n";
  s += "        if test $skip = 1\n";
  s += "            set skip 0\n";
  s += "            continue\n";
  s += "        end\n";
  s += "        switch $word\n";
  s += "            case '--'\n";
  s += "                echo none\n";
  s += "                return\n";
  s += "            case '-*=*'\n";
  s += "                continue\n";
  s += "            case '-*'\n";
  s += "                if contains -- \"$node $word\" $valued\n";
  s += "                    set skip 1\n";
  s += "                end\n";
  s += "                continue\n";
  s += "        end\n";
  s += "        switch \"$node $word\"\n";
  for (const Node& n : nodes) {
    for (const Command* child : n.command->Commands()) {
      s += "            case " + FishQuote(n.id + " " + std::string(child->Name()));
      for (const std::string& alias : child->Aliases()) s += " " + FishQuote(n.id + " " + alias);
      s += "\n                set node " + IdOf(nodes, child) + "\n";
    }
  }
  s += "        end\n";
  s += "    end\n";
  s += "    echo $node\n";
  s += "end\n";
  s += "complete -c " + program + " -f\n";
  for (const Node& n : nodes) {
    std::string condition = FishQuote("test (" + function + ") = " + n.id);
    for (const Command* child : n.command->SortedCommands()) {
      if (!Offered(*child)) continue;
      std::vector<std::string> words{std::string(child->Name())};
      for (const std::string& alias : child->Aliases()) words.push_back(alias);
      for (const std::string& word : words) {
        s += "complete -c " + program + " -n " + condition + " -a " + FishQuote(word) + " -d " +
             FishQuote(child->Short()) + "\n";
      }
    }
    FlagWords flags = FlagsOf(*n.command);
    for (const Flag* flag : flags.visible) {
      s += "complete -c " + program + " -n " + condition + " -l " + FishQuote(flag->name);
      if (flag->HasShorthand()) s += " -s " + FishQuote(std::string(1, flag->shorthand));
      if (flag->implied_value.empty()) s += " -r";
      s += " -d " + FishQuote(flag->usage) + "\n";
    }
    FlagSet help;
    if (const Flag* flag = n.command->AddHelpFlagTo(help)) {
      s += "complete -c " + program + " -n " + condition + " -l help";
      if (flag->HasShorthand()) s += " -s h";
      s += " -d " + FishQuote(flag->usage) + "\n";
    }
  }
  return s;
}

}  // namespace dral::cli
