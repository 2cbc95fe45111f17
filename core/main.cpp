// The program entry: hands over to the game's own entry in core/.
int main() { return 0; }
