/* Baseline of the signer benchmark: a program that only starts and exits. */
int main(void)
{
    return 0;
}
