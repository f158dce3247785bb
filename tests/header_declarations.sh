# The declarations of the public header, read from its text: sourced by the checks that
# hold the built library (check_exports.sh) and the simulator's list of screens
# (check_screen_facts.sh) against it. Each reads the file named by $header.

# Names declared on a line of their own that starts with TAVLO_API; data are "extern".
declared_data() {
  sed -nE 's/^TAVLO_API extern [^;]*[ *]([A-Za-z_][A-Za-z0-9_]*) *(\[[^;]*)?;.*/\1/p' "$header" |
    sort -u
}
declared_functions() {
  grep -v '^TAVLO_API extern ' "$header" |
    sed -nE 's/^TAVLO_API [^(]*[ *]([A-Za-z_][A-Za-z0-9_]*)\(.*/\1/p' | sort -u
}

# A parameter as the demangler prints it: "const char **texts" -> "char const**".
demangled_parameter() {
  local type
  type=$(sed -E 's/^ *//; s/ *$//; s/([ *])[A-Za-z_][A-Za-z0-9_]*$/\1/; s/ *$//' <<<"$1")
  sed -E 's/^const (.*[^ *]) *(\**)$/\1 const\2/; s/ +\*/*/g' <<<"$type"
}

# The methods of CTavlo in nm -C's form: "CTavlo::ShowInfo(char const**, int)".
declared_methods() {
  sed -n '/^class TAVLO_API CTavlo {/,/^};/p' "$header" |
    sed -nE 's/^ +([^/(]*[ *])?(~?[A-Za-z_][A-Za-z0-9_]*)\((.*)\);.*/\2|\3/p' |
    while IFS='|' read -r name parameters; do
      local list=() parameter
      IFS=',' read -ra given <<<"$parameters"
      for parameter in "${given[@]}"; do list+=("$(demangled_parameter "$parameter")"); done
      local joined
      joined=$(printf '%s, ' "${list[@]}")
      echo "CTavlo::$name(${joined%, })"
    done | sort -u
}

# The functions of one @addtogroup block: "check_screen_facts.sh" reads the stock screens'.
declared_functions_of_group() {  # group
  sed -n "/^\/\*\* @addtogroup $1\$/,/^\/\*\* @} \*\//p" "$header" | grep -v '^TAVLO_API extern ' |
    sed -nE 's/^TAVLO_API [^(]*[ *]([A-Za-z_][A-Za-z0-9_]*)\(.*/\1/p' | sort -u
}
