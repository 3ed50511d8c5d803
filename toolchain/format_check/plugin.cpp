// ozmos_format: a gcc plugin that checks every call with a literal format
// against the grammar of the runtime engine the call reaches. The runtime's
// stdio.h marks its functions with ozmos_format(engine, format, first) when
// the plugin is loaded (and with gcc's ISO format attribute otherwise); each
// function body is searched for calls to them before it is lowered. The
// check only reads the trees: the code generated is the same without it.
//
// Arguments: -fplugin-arg-ozmos_format-warning=on|off|error|no-error, in
// command-line order (the wrappers make them from the -W options).
#include <cstring>
#include <string>

#include "check_call.h"
#include "gcc_headers.h"
#include "report.h"

int plugin_is_GPL_compatible;

namespace {

using namespace format_check;

const char* const ATTRIBUTE = "ozmos_format";

tree handle_attribute(tree* node, tree name, tree args, int, bool* no_add_attrs) {
  tree engine = tree_strip_any_location_wrapper(TREE_VALUE(args));
  tree format = tree_strip_any_location_wrapper(TREE_VALUE(TREE_CHAIN(args)));
  tree first = tree_strip_any_location_wrapper(TREE_VALUE(TREE_CHAIN(TREE_CHAIN(args))));
  Engine unused;
  if (TREE_CODE(engine) != STRING_CST || !engine_named(TREE_STRING_POINTER(engine), &unused) ||
      TREE_CODE(format) != INTEGER_CST || TREE_CODE(first) != INTEGER_CST ||
      !tree_fits_shwi_p(format) || !tree_fits_shwi_p(first) || tree_to_shwi(format) < 1 ||
      tree_to_shwi(first) < 0 || !FUNC_OR_METHOD_TYPE_P(*node)) {
    error(
        "%qE needs an engine (%qs, %qs, %qs or %qs), the position of the format and that of "
        "the first argument (0 for a %<va_list%>)",
        name, "stdout_printf", "stream_printf", "buffer_printf", "scan");
    *no_add_attrs = true;
    return NULL_TREE;
  }
  // Kept stripped, so the check reads plain constants.
  TREE_VALUE(args) = engine;
  TREE_VALUE(TREE_CHAIN(args)) = format;
  TREE_VALUE(TREE_CHAIN(TREE_CHAIN(args))) = first;
  return NULL_TREE;
}

attribute_spec g_attribute_spec = {ATTRIBUTE,        3,      3, false, true, true, false,
                                   handle_attribute, nullptr};

void register_attributes(void*, void*) { register_attribute(&g_attribute_spec); }

tree visit(tree* node, int*, void*) {
  if (TREE_CODE(*node) != CALL_EXPR) return NULL_TREE;
  tree fn = CALL_EXPR_FN(*node);
  if (!fn || !POINTER_TYPE_P(TREE_TYPE(fn))) return NULL_TREE;
  tree attribute = lookup_attribute(ATTRIBUTE, TYPE_ATTRIBUTES(TREE_TYPE(TREE_TYPE(fn))));
  if (attribute) check_call(*node, TREE_VALUE(attribute));
  return NULL_TREE;
}

void check_function(void* gcc_data, void*) {
  tree fndecl = static_cast<tree>(gcc_data);
  if (DECL_SAVED_TREE(fndecl))
    walk_tree_without_duplicates(&DECL_SAVED_TREE(fndecl), visit, nullptr);
}

// The plugin's own options are left out of those an object records (the
// producer in its debug information, -frecord-gcc-switches), so an object
// is the same byte for byte with the check and without.
void forget_own_options(const plugin_name_args* info) {
  const std::string own_arguments = std::string(info->base_name) + "-";
  unsigned kept = 0;
  for (unsigned i = 0; i < save_decoded_options_count; ++i) {
    const cl_decoded_option& o = save_decoded_options[i];
    const bool own =
        (o.opt_index == OPT_fplugin_ && o.arg && std::strcmp(o.arg, info->full_name) == 0) ||
        (o.opt_index == OPT_fplugin_arg_ && o.arg &&
         std::strncmp(o.arg, own_arguments.c_str(), own_arguments.size()) == 0);
    if (!own) save_decoded_options[kept++] = o;
  }
  save_decoded_options_count = kept;
}

}  // namespace

int plugin_init(plugin_name_args* info, plugin_gcc_version* version) {
  if (!plugin_default_version_check(version, &gcc_version)) {
    error("%s: built for gcc %s, loaded by gcc %s", info->base_name, gcc_version.basever,
          version->basever);
    return 1;
  }
  for (int i = 0; i < info->argc; ++i) {
    const plugin_argument& a = info->argv[i];
    if (std::strcmp(a.key, "warning") != 0 || !a.value || !apply_setting(g_setting, a.value)) {
      error("%s: unknown argument %qs (the one argument is %qs: %qs, %qs, %qs or %qs)",
            info->base_name, a.key, "warning", "on", "off", "error", "no-error");
      return 1;
    }
  }
  forget_own_options(info);
  register_callback(info->base_name, PLUGIN_ATTRIBUTES, register_attributes, nullptr);
  register_callback(info->base_name, PLUGIN_PRE_GENERICIZE, check_function, nullptr);
  return 0;
}
