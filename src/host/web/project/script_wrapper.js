//# allFunctionsCalledOnLoad
%output%
