# The include order of the modules, sourced by the checks.
# The modules each module may reach, itself included; "ALL" for the top.
below() {
  case "$1" in
    platform) echo "platform" ;;
    screen) echo "screen platform" ;;
    picker) echo "picker screen platform" ;;
    setup) echo "setup picker screen platform" ;;
    search) echo "search setup picker screen platform" ;;
    viewer) echo "viewer search setup picker screen platform" ;;
    editor) echo "editor viewer search setup picker screen platform" ;;
    print | help) echo "$1 setup picker screen platform" ;;
    *) echo "ALL" ;;
  esac
}

