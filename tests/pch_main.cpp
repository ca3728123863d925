// The target that builds the tests' precompiled header; it is never run.
int main()
{
    return 0;
}
